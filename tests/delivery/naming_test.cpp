// Output naming on real folders: the numbering of the rule with its roll-overs, and the claim
// that never takes a name someone else holds, raced by threads and by processes.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "delivery/naming/output_name.h"
#include "delivery/naming/page_numbers.h"
#include "platform/core/file_util.h"

using namespace pm::delivery;
namespace fs = std::filesystem;

namespace {

// These tests check how output names are built, how a run finds its next free number, and how a
// name is claimed when others write to the same folder. Each test that touches the disk works in a
// Folder, a temporary directory removed with the object. A RunNumbering takes a rule and a
// reference to the digit width, which it raises when the numbers of a width run out. Claims are
// made either with createEmpty or through PublishText, which writes a temporary file first and
// then publishes it. The last test rebuilds names from the claims recorded in a number table.
struct Folder {
    fs::path path;
    Folder() {
        std::string t = (fs::temp_directory_path() / "pm-naming-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer of its own.
        path = ::mkdtemp(t.data());
    }
    ~Folder() { fs::remove_all(path); }
    // The naming rule joins folder and prefix without adding a separator, so the folder has to end
    // in a slash.
    std::string slash() const { return path.string() + "/"; }
    void touch(const std::string& name, const std::string& text = "theirs") const {
        std::ofstream(path / name) << text;
    }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(path))
            out.insert(e.path().filename().string());
        return out;
    }
};

std::string Read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `text` to a temporary file in the folder and publishes it under the next name.
Claim PublishText(RunNumbering& numbering, const std::string& text) {
    std::string temp;
    // The temporary file lies in the rule's own folder and so on the same file system as the final
    // name.
    const int fd = pm::file::createTempIn(numbering.rule().folder, temp);
    if (fd < 0)
        return Claim{errno, {}, 0, 0};
    EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    // The text is complete and the file closed before it gets its final name, so whoever sees that
    // name does not find half a file.
    EXPECT_EQ(pm::file::syncAndClose(fd), 0);
    Claim claim = numbering.publish(temp);
    // After a failed claim the temporary file is still the caller's to remove.
    if (claim.error != 0)
        ::unlink(temp.c_str());
    return claim;
}

} // namespace

TEST(OutputName, FolderPrefixPaddedNumberAndExtension) {
    // The width is a minimum: 12 with width 1 gives Page12, and 65535 with width 2 keeps all five
    // digits. Widths 0 and 10 lie outside the accepted 1 to 9 and give no name.
    struct Case {
        uint16_t number;
        uint32_t digits;
        const char* extension;
        const char* expected;
    } cases[] = {
        {1, 4, "jpg", "/out/Page0001.jpg"},
        {12, 1, "bmp", "/out/Page12.bmp"},
        {7, 9, "png", "/out/Page000000007.png"},
        {3, 4, "", "/out/Page0003."},
        {65535, 2, "tif", "/out/Page65535.tif"},
        {1, 0, "jpg", ""},
        {1, 10, "jpg", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildOutputName("/out/", "Page", c.extension, c.number, c.digits), c.expected)
            << c.number << " with " << c.digits << " digits";
    // Twelve bytes hold eleven characters and the terminator, so "/out/Page0001.jpg" is cut to
    // "/out/Page00" and still ends properly.
    char small[12];
    BuildOutputName(small, sizeof small, "/out/", "Page", "jpg", 1, 4);
    EXPECT_STREQ(small, "/out/Page00");
    // The limit is the first number too long for the width: 10 for one digit, 1000000000 for nine.
    // A width that is not accepted gives 0.
    EXPECT_EQ(NumberLimit(1), 10u);
    EXPECT_EQ(NumberLimit(9), 1000000000u);
    EXPECT_EQ(NumberLimit(0), 0u);
    EXPECT_EQ(NumberLimit(10), 0u);
}

// The rule's own examples: each run's outputs in a folder holding some names already.
TEST(OutputName, RunsNumberFromTheFirstFreeNameInTheRulesOrder) {
    // In `present`, a trailing slash stands for a directory. In the case "1 and 3 taken" the run
    // claims 2, then steps over 3 to 4. In the roll-over case 1 to 9 are used up at width 1, so
    // the run restarts at 01 with width 2.
    struct Case {
        const char* name;
        std::vector<std::string> present;
        uint32_t digits;
        Rollover rollover;
        int outputs;
        std::vector<std::string> expected;
        uint32_t digitsAfter;
    } cases[] = {
        {"empty folder",
         {},
         4,
         Rollover::Standard,
         3,
         {"Page0001.jpg", "Page0002.jpg", "Page0003.jpg"},
         4},
        {"1 and 3 taken",
         {"Page0001.jpg", "Page0003.jpg"},
         4,
         Rollover::Standard,
         2,
         {"Page0002.jpg", "Page0004.jpg"},
         4},
        {"only 2 taken",
         {"Page0002.jpg"},
         4,
         Rollover::Standard,
         2,
         {"Page0001.jpg", "Page0003.jpg"},
         4},
        {"other prefix, extension and width do not block",
         {"Scan0001.jpg", "Page0001.png", "Page001.jpg"},
         4,
         Rollover::Standard,
         1,
         {"Page0001.jpg"},
         4},
        {"a folder of that name blocks it",
         {"Page0001.jpg/"},
         4,
         Rollover::Standard,
         1,
         {"Page0002.jpg"},
         4},
        {"roll-over to two digits",
         {"Page1.jpg", "Page2.jpg", "Page3.jpg", "Page4.jpg", "Page5.jpg", "Page6.jpg", "Page7.jpg",
          "Page8.jpg", "Page9.jpg"},
         1,
         Rollover::Standard,
         2,
         {"Page01.jpg", "Page02.jpg"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        for (const std::string& p : c.present) {
            if (p.back() == '/')
                fs::create_directory(f.path / p.substr(0, p.size() - 1));
            else
                f.touch(p);
        }
        // RunNumbering changes this variable through a reference, so each case works on a copy and
        // checks it afterwards.
        uint32_t digits = c.digits;
        RunNumbering run({f.slash(), "Page", "jpg", c.rollover}, digits);
        std::vector<std::string> got;
        for (int i = 0; i < c.outputs; ++i) {
            // Each claim leaves an empty file behind, which is what moves the next call on to
            // another number.
            const Claim claim = run.createEmpty();
            ASSERT_EQ(claim.error, 0);
            got.push_back(fs::path(claim.name).filename().string());
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(digits, c.digitsAfter);
    }
}

TEST(OutputName, ScanApplicationNamesGrowADigitBeforeTheCountDoes) {
    Folder f;
    for (int i = 1; i <= 9; ++i)
        f.touch("x" + std::to_string(i) + ".jpg");
    uint32_t digits = 1;
    // With this rule 9 is followed by 10 while the width stays 1. Only when 10 to 99 are taken as
    // well does the run restart at 01 with width 2; the Standard rule goes from 9 to 01 directly.
    RunNumbering run({f.slash(), "x", "jpg", Rollover::ScanApplication}, digits);
    Claim claim = run.createEmpty();
    EXPECT_EQ(fs::path(claim.name).filename(), "x10.jpg");
    for (int i = 11; i <= 99; ++i)
        f.touch("x" + std::to_string(i) + ".jpg");
    claim = run.createEmpty();
    EXPECT_EQ(fs::path(claim.name).filename(), "x01.jpg");
    EXPECT_EQ(digits, 2u);
}

// A name that appears after the look (another run, another program) is never replaced: the
// claim moves on, and the other file keeps its content.
TEST(OutputName, ANameTakenAfterTheLookIsNotOverwritten) {
    Folder f;
    uint32_t digits = 4;
    RunNumbering run({f.slash(), "Page", "jpg", Rollover::Standard}, digits);
    // findFree looks but reserves nothing, so another writer can still take the name before the
    // claim.
    EXPECT_EQ(run.findFree(), f.slash() + "Page0001.jpg");
    f.touch("Page0001.jpg", "someone else's");
    const Claim claim = PublishText(run, "ours");
    ASSERT_EQ(claim.error, 0);
    EXPECT_EQ(claim.name, f.slash() + "Page0002.jpg");
    EXPECT_EQ(claim.number, 2);
    EXPECT_EQ(Read(f.path / "Page0001.jpg"), "someone else's");
    EXPECT_EQ(Read(f.path / "Page0002.jpg"), "ours");
    // Only the two files: the temporary one is gone.
    EXPECT_EQ(f.names(), (std::set<std::string>{"Page0001.jpg", "Page0002.jpg"}));
}

TEST(OutputName, AFolderThatCannotTakeTheFileGivesItsReason) {
    Folder f;
    f.touch("file");
    uint32_t digits = 4;
    // The path leads through a regular file, so the system answers ENOTDIR. The claim must return
    // such an error at once; trying further numbers would not help.
    RunNumbering run({f.slash() + "file/", "Page", "jpg", Rollover::Standard}, digits);
    EXPECT_EQ(run.createEmpty().error, ENOTDIR);
    RunNumbering gone({f.slash() + "missing/", "Page", "jpg", Rollover::Standard}, digits);
    EXPECT_EQ(gone.createEmpty().error, ENOENT);
}

// Two deliveries with the same rule in one folder at once: every output gets a name of its
// own and keeps its content.
TEST(OutputName, RacingThreadsAndProcessesNeverShareAName) {
    constexpr int kPerWriter = 40;
    Folder f;
    const NameRule rule{f.slash(), "Page", "jpg", Rollover::Standard};
    // Each writer has its own width and its own RunNumbering, so the writers meet nowhere but in
    // the folder itself.
    auto writer = [&](const std::string& who) {
        uint32_t digits = 4;
        RunNumbering run(rule, digits);
        for (int i = 0; i < kPerWriter; ++i) {
            const Claim claim = PublishText(run, who + " " + std::to_string(i));
            if (claim.error != 0)
                return false;
        }
        return true;
    };
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        // The processes are forked before the threads start, because a child gets a copy of the
        // calling thread alone and any lock another thread held would stay locked in it.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // _exit leaves without running destructors; a normal return would let the child's Folder
        // delete the directory the others are still using. The writer's result reaches the parent
        // as the exit status.
        if (pid == 0)
            ::_exit(writer("process" + std::to_string(p)) ? 0 : 1);
        children.push_back(pid);
    }
    bool threadsOk[2] = {false, false};
    std::thread a([&] { threadsOk[0] = writer("threadA"); });
    std::thread b([&] { threadsOk[1] = writer("threadB"); });
    // Both threads are joined before their results are read, and each wrote to its own array
    // element.
    a.join();
    b.join();
    EXPECT_TRUE(threadsOk[0] && threadsOk[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Every text is unique, such as "threadA 7", so a set of contents shows whether one was lost
    // or written twice.
    std::set<std::string> contents;
    for (const std::string& name : f.names()) {
        EXPECT_EQ(name.rfind("Page", 0), 0u) << name;
        contents.insert(Read(f.path / name));
    }
    // Four writers with 40 outputs each make 160 files. An overwritten file would lower the count
    // and a forgotten temporary file would raise it.
    EXPECT_EQ(f.names().size(), size_t(4 * kPerWriter));
    EXPECT_EQ(contents.size(), size_t(4 * kPerWriter)) << "a file was written twice";
}

// A table rebuilds names with the rule of the run that wrote them, and the width each had.
TEST(PageNumbers, RebuildNamesFromTheRunThatWroteThem) {
    Folder f;
    for (int i = 1; i <= 9; ++i)
        f.touch("p" + std::to_string(i) + ".jpg");
    uint32_t digits = 1;
    RunNumbering run({f.slash(), "p", "jpg", Rollover::Standard}, digits);
    StartNumberTable(NumberTable::File, run.rule());
    // With p1 to p9 taken, this claim rolls over to p01. The table must keep the width of 2 from
    // the claim, since the run began with 1 and number 1 would otherwise come back as p1.
    RecordPageNumber(NumberTable::File, 0, run.createEmpty());
    EXPECT_EQ(PageOutputName(NumberTable::File, 0), f.slash() + "p01.jpg");
    EXPECT_EQ(PageNumber(NumberTable::File, 0), 1);
    // Page 1 was not recorded, so it has no name; the count covers page 0 alone.
    EXPECT_EQ(PageOutputName(NumberTable::File, 1), "");
    EXPECT_EQ(RecordedPages(NumberTable::File), 1u);
    // Another writer's table is apart.
    EXPECT_EQ(PageOutputName(NumberTable::Pdf, 0), "");
    ForgetPageNumber(NumberTable::File, 0);
    EXPECT_EQ(PageOutputName(NumberTable::File, 0), "");
}
