// System facts and their test settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/process.h"
#include "platform/core/system.h"
#include "support.h"
#include "pagemint/sanitized_malloc.h"

namespace pm::sys {
namespace {

using test::ScopedEnv;
using test::TempFolder;
using test::writeFile;

TEST(SystemTest, ProgramFolderIsTheExecutablesFolder) {
    std::string folder = programFolder();
    EXPECT_EQ(folder, std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/");
    ScopedEnv env("PAGEMINT_PROGRAM_DIR", "/opt/pagemint");
    EXPECT_EQ(programFolder(), "/opt/pagemint/");
}

TEST(SystemTest, WindowsVersionIsSettable) {
    EXPECT_EQ(windowsVersion().major, 6u);
    EXPECT_EQ(windowsVersion().minor, 1u);
    ScopedEnv env("PAGEMINT_WINDOWS_VERSION", "5.1");
    EXPECT_EQ(windowsVersion().major, 5u);
    EXPECT_EQ(windowsVersion().minor, 1u);
}

TEST(SystemTest, FileVersionsComeFromTheSidecarFile) {
    TempFolder dir;
    std::string program = dir / "FineOCR";
    writeFile(program, "#!/bin/sh\n");
    writeFile(program + ".version", "; version information\nFileVersion = 7.0.1234.5\n");
    FileVersion v = fileVersion(program);
    EXPECT_TRUE(v.found);
    EXPECT_EQ(v.major, 7);
    EXPECT_EQ(v.minor, 0);
    EXPECT_EQ(v.build, 1234);
    EXPECT_EQ(v.revision, 5);

    writeFile(dir / "Other", "");
    writeFile(dir / "Gone.version", "FileVersion=1.2\n");
    for (const std::string& path : {dir / "Other", dir / "Gone"}) {
        FileVersion none = fileVersion(path);
        EXPECT_FALSE(none.found) << path;
        EXPECT_EQ(none.major, 0);
        EXPECT_EQ(none.minor, 0);
    }
    EXPECT_EQ(shortPath("/a path/with spaces.txt"), "/a path/with spaces.txt");
}

TEST(SystemTest, DocumentsFolderFollowsTheUserDirs) {
    TempFolder dir;
    ScopedEnv home("HOME", dir / "home");
    ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
    std::filesystem::create_directories(dir / "config");
    EXPECT_EQ(documentsFolder(), dir / "home/Documents");
    struct Case {
        std::string line, expected;
    };
    for (const Case& c : {Case{"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"", dir / "home/Papers"},
                          Case{"XDG_DOCUMENTS_DIR=\"/srv/docs/\"", "/srv/docs"},
                          Case{"XDG_DOCUMENTS_DIR=\"$HOME/\"", dir / "home/Documents"},
                          Case{"XDG_DOCUMENTS_DIR=relative", dir / "home/Documents"}}) {
        writeFile(dir / "config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                                 "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n" +
                                                     c.line + "\n");
        EXPECT_EQ(documentsFolder(), c.expected) << c.line;
    }
}

TEST(SystemTest, TheScanWorkingFolderIsPrivateAndTidy) {
    TempFolder dir;
    ScopedEnv cache("XDG_CACHE_HOME", dir.path());
    // A process that has ended, to own the leftovers.
    Process ended = Process::start({"true"});
    ASSERT_TRUE(ended);
    std::string deadPid = std::to_string(ended.id());
    ended.wait();
    std::filesystem::create_directories(dir / ("pagemint/scan-" + deadPid + "-empty"));
    std::filesystem::create_directories(dir / ("pagemint/scan-" + deadPid + "-full"));
    writeFile(dir / ("pagemint/scan-" + deadPid + "-full/page.tif"), "x");

    int code = test::inChild([&] { // the folder is made once per process
        std::string folder = scanWorkingFolder();
        struct stat st;
        if (folder.rfind(dir / "pagemint/scan-" + std::to_string(::getpid()) + "-", 0) != 0 ||
            folder.back() != '/' || ::stat(folder.c_str(), &st) != 0 ||
            (st.st_mode & 0777) != 0700 || scanWorkingFolder() != folder)
            return 1;
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(test::exists(dir / ("pagemint/scan-" + deadPid + "-empty")));
    EXPECT_TRUE(test::exists(dir / ("pagemint/scan-" + deadPid + "-full/page.tif")));
}

TEST(SystemTest, TempFilesAreNewAndNamedLikeWindows) {
    TempFolder dir;
    std::string a = makeTempFile(dir.path(), "Image");
    std::string b = makeTempFile(dir.path(), "Image");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    for (const std::string& path : {a, b}) {
        std::string name = std::filesystem::path(path).filename();
        EXPECT_EQ(name.substr(0, 3), "Ima");
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        EXPECT_TRUE(test::exists(path));
    }
    EXPECT_EQ(makeTempFile(dir.path(), "Image", 0x1a2b), dir / "Ima1A2B.tmp");
    EXPECT_FALSE(test::exists(dir / "Ima1A2B.tmp"));
    EXPECT_EQ(makeTempFile(dir / "missing", "Image"), "");
}

TEST(SystemTest, TickCountsComeFromTheMonotonicClock) {
    uint64_t before = tickCount64();
    usleep(20000);
    uint64_t after = tickCount64();
    EXPECT_GE(after - before, 20u);
    EXPECT_LT(tickCount() - uint32_t(after), 1000u) << "the 32-bit count is the low half";
}

TEST(SystemTest, LanguageIdsFollowTheLocale) {
    struct Case {
        const char* locale;
        uint16_t id;
    };
    for (const Case& c :
         {Case{"zh_CN.UTF-8", 0x0804}, Case{"zh_TW.UTF-8", 0x0404}, Case{"zh", 0x0804},
          Case{"de_DE.UTF-8", 0x0407}, Case{"de", 0x0407}, Case{"de_AT", 0x0C07},
          Case{"en_US.UTF-8", 0x0409}, Case{"en_GB.UTF-8@euro", 0x0809}, Case{"fr_CA", 0x0C0C},
          Case{"ja_JP.eucJP", 0x0411}, Case{"pt_BR", 0x0416}, Case{"nn_NO", 0x0814},
          Case{"C", 0x0409}, Case{"POSIX", 0x0409}, Case{"C.UTF-8", 0x0409}, Case{"xx_YY", 0x0409},
          Case{"", 0x0409}})
        EXPECT_EQ(langIdForLocale(c.locale), c.id) << c.locale;

    ScopedEnv all("LC_ALL", "");
    ScopedEnv messages("LC_MESSAGES", "");
    ScopedEnv lang("LANG", "zh_CN.UTF-8");
    EXPECT_EQ(userDefaultLangId(), 0x0804);
    ScopedEnv override("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(userDefaultLangId(), 0x0407);
}

TEST(SystemTest, EnvironmentStringsExpandLikeWindows) {
    ScopedEnv a("PM_TEST_A", "alpha");
    ::unsetenv("PM_TEST_UNSET");
    struct Case {
        const char *in, *out;
    };
    for (const Case& c :
         {Case{"%PM_TEST_A%/x", "alpha/x"}, Case{"no names", "no names"},
          Case{"%PM_TEST_UNSET%/x", "%PM_TEST_UNSET%/x"},
          Case{"%PM_TEST_UNSET%PM_TEST_A%", "%PM_TEST_UNSET%PM_TEST_A%"}, Case{"100%", "100%"},
          Case{"%%", "%%"}, Case{"%PM_TEST_A%%PM_TEST_A%", "alphaalpha"}})
        EXPECT_EQ(expandEnvironment(c.in), c.out) << c.in;
}

TEST(SystemTest, PrivilegeIsSettableForTests) {
    {
        ScopedEnv yes("PAGEMINT_PRIVILEGED", "1");
        EXPECT_TRUE(userIsPrivileged());
    }
    ScopedEnv no("PAGEMINT_PRIVILEGED", "0");
    EXPECT_FALSE(userIsPrivileged());
}

// A page-sized block one step of a page frees is there for the next step: touching it again
// costs no page faults. With glibc's defaults it goes back to the kernel, and the next block
// faults in afresh, 4 KiB at a time. On a thread of its own, as the scan thread runs pages.
TEST(SystemTest, FreedPageSizedBlocksStayForTheNextStep) {
#ifdef PM_SANITIZED_MALLOC
    GTEST_SKIP() << "the sanitizer's allocator has its own rules";
#else
    keepFreedMemory();
    constexpr size_t kSize = 24 << 20; // a 300 dpi colour page is 26 MB
    long faults = -1;
    std::thread([&] {
        auto touch = [](void* block, int value) {
            std::memset(block, value, kSize);
            asm volatile("" : : "r"(block) : "memory");
        };
        void* first = std::malloc(kSize);
        touch(first, 1);
        std::free(first);
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        void* second = std::malloc(kSize);
        touch(second, 2);
        getrusage(RUSAGE_THREAD, &after);
        std::free(second);
        faults = after.ru_minflt - before.ru_minflt;
    }).join();
    EXPECT_GE(faults, 0);
    EXPECT_LT(faults, 64) << "fresh memory is " << kSize / 4096 << " faults";
#endif
}

#ifndef PM_SANITIZED_MALLOC
long residentBytes() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// A run as the program makes it, in a process of its own: the allocator's settings hold only
// for threads started after them. Exits 0 when all held, else tells what did not.
[[noreturn]] void runTwoRuns() {
    keepFreedMemory(); // start-up
    constexpr size_t kSize = 24 << 20;
    auto touch = [](void* block, int value) {
        std::memset(block, value, kSize);
        asm volatile("" : : "r"(block) : "memory");
    };
    // The last page of a run, on its own scan thread, which then ends.
    long kept = 0;
    std::thread([&] {
        void* block = std::malloc(kSize);
        touch(block, 1);
        const long before = residentBytes();
        std::free(block);
        kept = before - residentBytes();
    }).join();
    const long before = residentBytes();
    returnFreedMemory(); // the window closed
    const long returned = before - residentBytes();
    // The next run's pages are cheap again after its first.
    keepFreedMemory();
    long faults = -1;
    std::thread([&] {
        void* first = std::malloc(kSize);
        touch(first, 1);
        std::free(first);
        rusage start{}, end{};
        getrusage(RUSAGE_THREAD, &start);
        void* second = std::malloc(kSize);
        touch(second, 2);
        getrusage(RUSAGE_THREAD, &end);
        std::free(second);
        faults = end.ru_minflt - start.ru_minflt;
    }).join();
    bool ok = true;
    if (kept >= long{kSize} / 2) {
        std::fprintf(stderr, "the block went back during the run: %ld bytes\n", kept);
        ok = false;
    }
    if (returned <= long{kSize} / 2) {
        std::fprintf(stderr, "the run's end gave back %ld bytes of %zu\n", returned, kSize);
        ok = false;
    }
    if (faults < 0 || faults >= 64) {
        std::fprintf(stderr, "the next run's second block took %ld faults\n", faults);
        ok = false;
    }
    std::_Exit(ok ? 0 : 1);
}
#endif

// Once a run ended, what its pages freed goes back to the system, also what a thread freed
// (each page has a scan thread of its own): the program then sits in the tray for hours. The
// next run keeps its pages' memory again. RSS is read from the kernel, as a user's process
// monitor reads it.
TEST(SystemTest, FreedMemoryGoesBackWhenARunEnded) {
#ifdef PM_SANITIZED_MALLOC
    GTEST_SKIP() << "the sanitizer's allocator has its own rules";
#else
    // A fresh process: earlier tests' threads may have left heaps of their own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runTwoRuns(), testing::ExitedWithCode(0), "");
#endif
}

} // namespace
} // namespace pm::sys
