// The real program on damaged installations and settings. A start that fails stays silent on
// the desktop and ends with code 0, but leaves exactly one line on the error output saying
// what failed, which file and what to do; settings out of range are mended as they load.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/core/instance.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, not an error: editMachine takes that as "no
// copy yet", and waitFor may poll files the program has not created. Binary mode keeps the bytes
// as they are, NUL included.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Removes first because entries in the program folder, module.ini among them, are symbolic links
// into the build's installation: opening such a link for writing would change the build's own
// file. Removing takes away the link and leaves its target.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << bytes;
}

int countLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A program folder of links to the build's installation with its own machine hive, and a
// home for the user; the program runs as its own process.
struct Installation {
    fs::path folder, home;
    // Positive while a child is running or not yet reaped, -1 otherwise; stop() kills only on a
    // positive value. A test that runs two programs saves and restores it by hand.
    pid_t pid = -1;

    explicit Installation(const std::string& name) {
        const fs::path base =
            fs::path(testing::TempDir()) / ("silent-" + name + "-" + std::to_string(getpid()));
        fs::remove_all(base);
        folder = base / "pagemint";
        home = base / "home";
        fs::create_directories(folder);
        fs::create_directories(home / "run");
        fs::permissions(home / "run", fs::perms::owner_all);
        for (const auto& entry : fs::directory_iterator(PM_PROGRAM_DIR)) {
            // machine.reg gets no link: the first editMachine call finds no copy here, reads the
            // build's one and writes the result as a file of this folder.
            if (entry.path().filename() != "machine.reg")
                fs::create_symlink(entry.path(), folder / entry.path().filename());
        }
        editMachine([&](std::string& text) {
            const std::string from = PM_PROGRAM_DIR;
            // The search goes on behind the inserted text. If it looked at the same place again, a
            // folder lying below the build's would contain the searched path once more and the
            // loop would never end.
            for (size_t at = 0; (at = text.find(from, at)) != std::string::npos;
                 at += folder.string().size())
                text.replace(at, from.size(), folder.string());
        });
    }
    ~Installation() {
        stop();
        fs::remove_all(folder.parent_path());
    }

    void editMachine(const std::function<void(std::string&)>& edit) {
        std::string text = readFile(folder / "machine.reg");
        if (text.empty())
            text = readFile(fs::path(PM_PROGRAM_DIR) / "machine.reg");
        edit(text);
        writeFile(folder / "machine.reg", text);
    }
    void setMachineValue(const std::string& name, const std::string& data) {
        editMachine([&](std::string& text) {
            // Changes the value in every key that has one of this name, and nothing if none does.
            // The leading newline ties the name to the start of a line. data goes in as hive text,
            // with its own quotes or type, such as dword:7fffffff. Regex characters in name and a
            // $ in data keep their special meaning.
            text = std::regex_replace(text, std::regex("\n\"" + name + "\"=[^\n]*"),
                                      "\n\"" + name + "\"=" + data);
        });
    }

    fs::path userHive() const { return home / "user.reg"; }
    fs::path errors() const { return home / "stderr"; }
    fs::path trace() const { return home / "trace"; }

    // Everything is made before the fork: the test process may run threads, so the child
    // only redirects and executes.
    void start(const std::vector<std::string>& args = {}, const std::string& glass = "") {
        // Output of an earlier run would otherwise satisfy waitFor at once. A program still
        // running loses these files too, so its output must be read before the next start.
        fs::remove(errors());
        fs::remove(trace());
        const std::string program = (folder / "pagemint").string();
        std::vector<std::string> env = {
            "HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_CACHE_HOME=" + (home / "cache").string(),
            "XDG_RUNTIME_DIR=" + (home / "run").string(),
            "QT_QPA_PLATFORM=offscreen",
            "PAGEMINT_PROGRAM_DIR=" + folder.string() + "/",
            "PAGEMINT_MACHINE_HIVE=" + (folder / "machine.reg").string(),
            "PAGEMINT_USER_HIVE=" + userHive().string(),
            "PAGEMINT_TRACE=" + trace().string(),
            "PAGEMINT_VSCAN_CONTROL=" + (home / "control").string(),
        };
        if (!glass.empty())
            env.push_back("PAGEMINT_VSCAN_GLASS=" + glass);
        // The rest of the test's own environment (sanitizer options, PATH) goes along.
        const size_t ours = env.size();
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            // The key keeps its '=', so HOME= does not shut out a variable such as HOMEPAGE. An
            // entry without '=' gives an empty key, since npos + 1 is 0; every string starts with
            // that, so the entry is dropped.
            const std::string key = entry.substr(0, entry.find('=') + 1);
            if (std::none_of(env.begin(), env.begin() + std::ptrdiff_t(ours),
                             [&](const std::string& o) { return o.starts_with(key); }))
                env.push_back(entry);
        }
        std::vector<char*> envp, argv{const_cast<char*>(program.c_str())};
        // Pointers are taken only now that env has its final size, because growing the vector
        // could move the strings they point to. Both arrays end with a null pointer, as execve
        // requires.
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int err = open(errors().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(err, 0);
        ASSERT_GE(out, 0);
        // Overwrites pid without ending an earlier child. A test with a program still running
        // saves its pid first, or loses the means to wait for it.
        pid = fork();
        if (pid == 0) {
            // Both failures end with 127, the shell's code for a command it cannot find, which no
            // test here expects. _exit leaves alone the exit handlers and buffered output
            // inherited from the test process.
            if (dup2(err, 2) < 0 || dup2(out, 1) < 0)
                _exit(127);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        close(err);
        close(out);
    }

    // The exit code, or -1 when the program did not end within the deadline.
    int wait(std::chrono::seconds deadline = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            // WNOHANG returns at once while the child runs, so the loop can keep to the deadline.
            // After reaping, pid is cleared because the system may give the number to another
            // process, which stop() would then kill.
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                // A death by signal becomes 128 plus its number, as in a shell: SIGSEGV, 11, gives
                // 139 and cannot pass for a normal 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    // True once `done` holds for the error output and the trace, within a generous deadline.
    bool waitFor(const std::function<bool(const std::string&, const std::string&)>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < end) {
            // Both files are read whole in each round and may be caught half written, so done
            // should look for text that stays once it appears. The child is not watched: if it
            // ends early, the wait still runs its full time.
            if (done(readFile(errors()), readFile(trace())))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void stop() {
        if (pid > 0) {
            // SIGKILL lets the program run no shut-down code, so what a test then finds in the
            // hive was saved while it ran. The waitpid makes sure it has ended before its files
            // are read.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(SilentFailures, AFailedStartSaysWhatFailedOnOneLineAndStillEndsWithZero) {
    struct Case {
        std::string name;
        std::function<void(Installation&)> damage;
        std::vector<std::string> said; // besides "cannot start"
    } cases[] = {
        {"missing",
         [](Installation& i) {
             // The message is expected to name user.reg although the machine hive was edited: a
             // first start copies the machine's settings to the user hive, and the driver path is
             // read from there.
             i.setMachineValue("Driver Pathname", "\"" + (i.folder / "Missing.so").string() + "\"");
         },
         {"Missing.so\" does not exist", "Driver Pathname", "user.reg"}},
        {"text",
         [](Installation& i) {
             i.setMachineValue("Driver Pathname", "\"" + (i.folder / "module.ini").string() + "\"");
         },
         {"module.ini\" did not load", "Driver Pathname"}},
        {"relative",
         [](Installation& i) {
             // Taken from the program folder, this path would lead to the real driver; it is
             // refused for its form alone.
             i.setMachineValue("Driver Pathname", "\"../pagemint/VirtualScanner.so\"");
         },
         {"\"../pagemint/VirtualScanner.so\" is not a full path"}},
        {"wrongtype",
         [](Installation& i) {
             // A genuine library of the installation, but without the entry function expected of a
             // driver, whose name the message must give.
             i.setMachineValue("Driver Pathname",
                               "\"" + (i.folder / "ImageLib.so").string() + "\"");
         },
         {"ImageLib.so\" did not load", "SCANAPI_GetFunctionTable"}},
        {"folder",
         [](Installation& i) {
             i.setMachineValue("Driver Pathname", "\"" + i.folder.string() + "\"");
         },
         {"is not a file"}},
        {"empty",
         [](Installation& i) { i.setMachineValue("Driver Pathname", "\"\""); },
         {"\"Driver Pathname\" is empty"}},
        {"nul",
         [](Installation& i) {
             // The \0 puts a NUL inside the Settings Root value. The length is passed because a
             // std::string made from the bare pointer would stop at that NUL; the - 1 drops the
             // literal's own terminator.
             static const char kModule[] = "[System]\nmodule=Pagemint\nSettings "
                                           "Root=Software\\Tessary Corp\\Book\0 Scanner\n";
             writeFile(i.folder / "module.ini", std::string(kModule, sizeof kModule - 1));
         },
         {"module.ini holds NUL bytes", "Settings Root"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installation installation(c.name);
        c.damage(installation);
        installation.start();
        EXPECT_EQ(installation.wait(), 0);
        const std::string errors = readFile(installation.errors());
        EXPECT_EQ(countLines(errors), 1) << errors;
        EXPECT_TRUE(errors.starts_with("pagemint: cannot start: ")) << errors;
        for (const auto& part : c.said)
            EXPECT_TRUE(holds(errors, part)) << "missing \"" << part << "\" in: " << errors;
    }
}

// Resolutions the scanner cannot take are mended when the main window loads the jobs: the
// user hive holds the mended values afterwards, and each mend was said once.
TEST(SilentFailures, ResolutionsOutOfRangeAreMendedAndSavedAsTheJobsLoad) {
    Installation installation("range");
    // The PDF job's Color, Gray and BW keys and the OCR job's Color key come first.
    installation.editMachine([](std::string& text) {
        // Read as signed 32-bit numbers these are -1, 0, 2147483647 and 100000, the values the
        // messages below quote.
        const char* stored[] = {"ffffffff", "00000000", "7fffffff", "000186a0"};
        size_t at = 0;
        for (const char* value : stored) {
            // The search can start at the entry just changed: it no longer ends in 0000012c, which
            // is 300, so the next one is found.
            at = text.find("\"Resolution\"=dword:0000012c", at);
            ASSERT_NE(at, std::string::npos);
            // The text up to the digits, "Resolution"=dword: with its quotes, is 19 characters
            // long (12 + 1 + 6), and 8 hex digits follow.
            text.replace(at + 19, 8, value);
        }
    });
    installation.setMachineValue("Preview DPI", "dword:7fffffff");
    installation.start({"/UI:Open"});
    ASSERT_TRUE(installation.waitFor([](const std::string& errors, const std::string&) {
        int mended = 0;
        for (size_t at = 0; (at = errors.find("dpi; scanning at", at)) != std::string::npos; ++at)
            ++mended;
        // Four resolutions and the preview value make five. Waiting for the last of them matters
        // because the program is killed right after.
        return mended >= 5;
    })) << readFile(installation.errors());
    installation.stop();

    const std::string errors = readFile(installation.errors());
    // Values below the range become 300, not the lower limit of 50; values above it become the
    // upper limit, 1200 for a job and 300 for the preview.
    for (const char* said :
         {"\"Resolution\" of \"Software\\Tessary Corp\\Book Scanner\\Orvik Plus\\Pagemint\\PDF\\"
          "Default\\Color\" in ",
          "was -1, outside 50 to 1200 dpi; scanning at 300 dpi and saved",
          "was 0, outside 50 to 1200 dpi; scanning at 300 dpi and saved",
          "was 2147483647, outside 50 to 1200 dpi; scanning at 1200 dpi and saved",
          "was 100000, outside 50 to 1200 dpi; scanning at 1200 dpi and saved",
          "\"Preview DPI\" of", "outside 50 to 300 dpi; scanning at 300 dpi and saved"})
        EXPECT_TRUE(holds(errors, said)) << "missing \"" << said << "\" in: " << errors;
    EXPECT_EQ(countLines(errors), 5) << "one line each, said once: " << errors;

    const std::string hive = readFile(installation.userHive());
    for (const char* gone : {"ffffffff", "7fffffff", "000186a0"})
        EXPECT_FALSE(holds(hive, std::string("\"Resolution\"=dword:") + gone)) << gone;
    EXPECT_FALSE(holds(hive, "\"Resolution\"=dword:00000000\n"));
    EXPECT_TRUE(holds(hive, "\"Resolution\"=dword:000004b0\n"));  // 1200
    EXPECT_TRUE(holds(hive, "\"Preview DPI\"=dword:0000012c\n")); // 300
}

TEST(SilentFailures, AGlassTooSmallForAPageAndARepairedHiveAreSaid) {
    Installation installation("glass");
    // A start on a whole installation leaves a complete user hive.
    installation.start();
    // Waiting for this trace line makes sure the user hive is complete before the program is
    // killed; the halving below relies on that.
    ASSERT_TRUE(installation.waitFor([](const std::string&, const std::string& trace) {
        return holds(trace, "start-up complete");
    }));
    installation.stop();
    EXPECT_EQ(readFile(installation.errors()), "") << "a sound start says nothing";

    // Half of it cut off, as a full disk or a crash leaves it.
    const std::string hive = readFile(installation.userHive());
    writeFile(installation.userHive(), hive.substr(0, hive.size() / 2));
    // A 1 x 1 picture as the glass of the virtual scanner.
    const fs::path glass = installation.home / "tiny.png";
    static const char kTinyPng[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44"
                                   "\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90"
                                   "\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8"
                                   "\xff\xff\x3f\x00\x05\xfe\x02\xfe\x0d\xef\x46\xb8\x00\x00\x00"
                                   "\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    writeFile(glass, std::string(kTinyPng, sizeof kTinyPng - 1));
    installation.start({}, glass.string());
    ASSERT_TRUE(installation.waitFor([](const std::string&, const std::string& trace) {
        return holds(trace, "start-up complete");
    })) << readFile(installation.errors());
    installation.stop();
    const std::string errors = readFile(installation.errors());
    EXPECT_EQ(countLines(errors), 2) << errors;
    EXPECT_TRUE(holds(errors, "were incomplete or damaged; what was missing was copied from"))
        << errors;
    EXPECT_TRUE(holds(errors, "reports a glass of 0.003 x 0.003 inches, too small for a page"))
        << errors;
}

// Someone else made the runtime folder first: the program starts on a private folder of its
// own, says why, and a later start still finds it.
TEST(SilentFailures, ARefusedRuntimeFolderDoesNotStopTheProgram) {
    Installation installation("runtime");
    const fs::path planted = installation.home / "run" / "pagemint";
    fs::create_directories(planted);
    // Giving a folder to another user needs privileges the test may lack. Without them the folder
    // stays the test's own but open to everyone, a second ground for refusing it.
    if (chown(planted.c_str(), 65534, 65534) != 0) // another user where the test may
        fs::permissions(planted, fs::perms::all);
    installation.start();
    ASSERT_TRUE(installation.waitFor([](const std::string&, const std::string& trace) {
        return holds(trace, "tray window created");
    })) << readFile(installation.trace())
        << readFile(installation.errors());
    const std::string errors = readFile(installation.errors());
    EXPECT_EQ(countLines(errors), 1) << errors;
    // The space after the path matters: the private folder's name starts with the same text
    // followed by "-", and would otherwise satisfy the check.
    EXPECT_TRUE(holds(errors, planted.string() + " ")) << errors;
    EXPECT_TRUE(holds(errors, "; using the private folder " +
                                  (installation.home / "run" / "pagemint-").string()))
        << errors;

    // "/q" from a second start reaches the first, which ends.
    Installation& first = installation;
    // start() puts the second program's pid in place of the first's. Saving it here and restoring
    // it once the second has been reaped lets wait() collect both in turn.
    const pid_t running = first.pid;
    first.start({"/q"});
    EXPECT_EQ(first.wait(), 0);
    first.pid = running;
    EXPECT_EQ(first.wait(), 0) << "the running instance was asked to quit";
}

// A running instance that never reads its requests: a second start does not pretend it
// handed its request over.
TEST(SilentFailures, AHandOverNobodyTakesIsAFailedStart) {
    Installation installation("handover");
    const fs::path run = installation.home / "run";
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = previous ? previous : "";
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    // The test process plays the running instance, under the installation's runtime folder and the
    // name the program itself uses. claim lives to the end of the test, and the lock with it.
    auto claim = pm::instance::claimInstance("Korvane Lumafolio-Pagemint");
    if (previous)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(claim.mailbox) << claim.error;

    // The lock stays held; its socket is replaced by one that accepts nothing.
    std::string socketPath;
    for (const auto& e : fs::directory_iterator(run / "pagemint")) {
        if (e.path().extension() == ".sock")
            socketPath = e.path().string();
    }
    ASSERT_FALSE(socketPath.empty());
    fs::remove(socketPath);
    int deaf = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(deaf, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // No accept follows. The system still completes connections up to the backlog, so a successful
    // connect alone does not show that anyone took the request.
    ASSERT_EQ(listen(deaf, 4), 0);

    installation.start({"/UI:Open"});
    // Unlike a start on a damaged installation, which ends with 0, a hand-over that nobody takes
    // ends with 1.
    EXPECT_EQ(installation.wait(), 1);
    const std::string errors = readFile(installation.errors());
    EXPECT_EQ(countLines(errors), 1) << errors;
    EXPECT_TRUE(holds(errors, "did not take the request (running instance asked to open"))
        << errors;
    EXPECT_TRUE(holds(readFile(installation.trace()), "running instance did not take the request"));
    // The newline limits this to a trace line ending there, the form a successful hand-over
    // writes.
    EXPECT_FALSE(holds(readFile(installation.trace()), "running instance asked to open\n"));
    close(deaf);
}

// Twenty connections that say nothing do not keep a second start's request from the first.
TEST(SilentFailures, IdleConnectionsDoNotKeepARequestFromTheRunningInstance) {
    Installation installation("idle");
    installation.start();
    ASSERT_TRUE(installation.waitFor([](const std::string&, const std::string& trace) {
        return holds(trace, "tray window created");
    })) << readFile(installation.errors());
    std::string socketPath;
    for (const auto& e : fs::directory_iterator(installation.home / "run" / "pagemint")) {
        if (e.path().extension() == ".sock")
            socketPath = e.path().string();
    }
    ASSERT_FALSE(socketPath.empty());
    std::vector<int> idle;
    // The connections are opened first and stay open until both programs have ended, so the quit
    // request has to get past all twenty.
    for (int i = 0; i < 20; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << i;
        idle.push_back(fd);
    }

    const pid_t running = installation.pid;
    installation.start({"/q"});
    EXPECT_EQ(installation.wait(), 0) << readFile(installation.errors());
    installation.pid = running;
    EXPECT_EQ(installation.wait(), 0) << "the running instance took the quit request";
    for (int fd : idle)
        close(fd);
}
