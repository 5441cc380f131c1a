// Start-up and shut-down through the real libraries of the build's program folder, each run
// in a child process so that every case starts from a fresh process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/registry.h"
#include "shell/startup.h"

namespace fs = std::filesystem;
using namespace pm::shell;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Moves on behind each insertion, so a replacement that contains from is not replaced again: "a"
// to "aa" turns "a" into "aa" and ends. from must not be empty, since an empty text is found at
// every position and the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// A program folder of links to the build's installation, with its own hives.
struct Installation {
    fs::path folder, userHive, trace;

    // Nothing here deletes the folder at the end, so LaterStartsReachTheRunningInstance can copy
    // an Installation and have both share one folder. The clearing below deals with leftovers
    // instead.
    explicit Installation(const std::string& name) {
        folder = fs::path(testing::TempDir()) / ("startup-" + name + "-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& entry : fs::directory_iterator(PM_PROGRAM_DIR)) {
            if (entry.path().filename() == "machine.reg") continue;
            fs::create_symlink(entry.path(), folder / entry.path().filename());
        }
        std::string machine = readFile(fs::path(PM_PROGRAM_DIR) / "machine.reg");
        // Paths into the build's folder now lead through the links here, so a link removed or a
        // name changed in this folder reaches the program.
        replaceAll(machine, PM_PROGRAM_DIR, folder.string());
        std::ofstream(folder / "machine.reg") << machine;
        userHive = folder / "user.reg";
        trace = folder / "trace.txt";
    }
    void remove(const std::string& file) { fs::remove(folder / file); }
    void editMachine(const std::string& from, const std::string& to) {
        std::string machine = readFile(folder / "machine.reg");
        replaceAll(machine, from, to);
        std::ofstream(folder / "machine.reg") << machine;
    }

    // Runs the program in a child; the tray window is a stand-in that records it was reached.
    std::vector<std::string> run(const std::string& commandLine) {
        fs::remove(trace);
        // The child runs RunProgram in its copy of the test process: changed environment variables
        // and loaded libraries end with it, and the test's own process is untouched for the next
        // run.
        pid_t child = fork();
        if (child == 0) {
            std::string dir = folder.string() + "/";
            setenv("PAGEMINT_PROGRAM_DIR", dir.c_str(), 1);
            setenv("PAGEMINT_MACHINE_HIVE", (folder / "machine.reg").c_str(), 1);
            setenv("PAGEMINT_USER_HIVE", userHive.c_str(), 1);
            setenv("PAGEMINT_TRACE", trace.c_str(), 1);
            setenv("PAGEMINT_VSCAN_CONTROL", (folder / "scanner.control").c_str(), 1);
            int code = RunProgram(commandLine, [](ShellState&) {
                Trace("tray window");
                return true;
            });
            // _exit skips the exit handlers and stdio buffers inherited from the test process,
            // which exit() would run and flush a second time.
            _exit(code);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::vector<std::string> lines;
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

} // namespace

// The whole trace is compared, so an extra, missing or misplaced step fails. What is unloaded is
// just what was loaded before the failure. With all four libraries loaded the order is not a
// strict reversal: the resource library goes before the KARST library, though it was loaded
// earlier.
TEST(StartUp, EveryFailureEndsSilentlyAndUnloadsInReverseOrder) {
    struct Case {
        std::string name;
        std::function<void(Installation&)> damage;
        std::vector<std::string> expected;
    } cases[] = {
        {"nomachinekey", [](Installation& i) { i.editMachine("Common Files]", "Other Files]"); },
         {"no machine key"}},
        {"nocommon", [](Installation& i) { i.remove("CommonService.so"); },
         {"common library failed"}},
        {"noimage", [](Installation& i) { i.remove("ImageLib.so"); },
         {"loaded common library", "image library failed", "unloaded common library"}},
        {"noresources", [](Installation& i) { i.remove("quillonrsc.so"); },
         {"loaded common library", "loaded image library", "resource library failed",
          "unloaded image library", "unloaded common library"}},
        {"nokarst", [](Installation& i) { i.remove("KARST.so"); },
         {"loaded common library", "loaded image library", "loaded resource library",
          "KARST library failed", "unloaded resource library", "unloaded image library",
          "unloaded common library"}},
        {"nodriver",
         [](Installation& i) { i.editMachine("VirtualScanner.so\"", "Missing.so\""); },
         {"loaded common library", "loaded image library", "loaded resource library",
          "loaded KARST library", "copied machine settings for a new user",
          "read start-up settings", "scanner driver failed", "closed settings root",
          "unloaded resource library", "unloaded KARST library",
          "unloaded image library", "unloaded common library"}},
    };
    for (auto& c : cases) {
        Installation installation(c.name);
        c.damage(installation);
        auto trace = installation.run("");
        EXPECT_EQ(trace, c.expected) << c.name << "\n" << joined(trace);
    }
}

TEST(StartUp, FirstRunCopiesTheMachineTreeAndRunsTheTray) {
    Installation installation("firstrun");
    auto trace = installation.run("");
    std::string text = joined(trace);
    EXPECT_NE(text.find("copied machine settings for a new user"), std::string::npos) << text;
    EXPECT_NE(text.find("loaded scanner driver, scanner ready"), std::string::npos) << text;
    // Searched as one piece, so no other step may come between these lines; "tray window" comes
    // from the function run() passes in, the rest from the program.
    EXPECT_NE(text.find("start-up complete\ntray window\nmessage loop ended\nclosed settings "
                        "root\nunloaded scanner driver\nunloaded resource library\nunloaded "
                        "KARST library\nunloaded image library\nunloaded common library\nexit "
                        "broadcast\n"),
              std::string::npos)
        << text;

    // The user hive now holds the installation's values.
    std::string user = readFile(installation.userHive);
    EXPECT_NE(user.find("[HKEY_CURRENT_USER\\Software\\Tessary Corp\\Book Scanner\\Orvik "
                        "Plus\\Pagemint]"),
              std::string::npos);
    EXPECT_NE(user.find("\"Driver Pathname\""), std::string::npos);

    // A second start finds the tree and does not copy it again.
    trace = installation.run("");
    EXPECT_EQ(joined(trace).find("copied machine settings"), std::string::npos);
}

TEST(StartUp, AStartThatFindsAnIncompleteTreeAddsWhatIsMissingAndKeepsTheUsersValues) {
    using namespace pm;
    const std::string product = "Software\\Tessary Corp\\Book Scanner\\Orvik Plus\\Pagemint";
    Installation installation("repair");
    installation.run("");
    // What a killed copy of an older version left: some keys and values missing, no mark,
    // and a value the user changed since.
    reg::setHivePath(reg::Root::CurrentUser, installation.userHive.string());
    {
        // The test edits the hive in its own process, and the block ends the life of the three
        // keys before the hive path is changed back.
        reg::Key root = reg::Key::open(
            reg::Root::CurrentUser, "Software\\Tessary Corp\\Book Scanner", reg::Access::ReadWrite);
        ASSERT_TRUE(root);
        // Without this mark the next start compares the tree with the machine's instead of taking
        // it as complete.
        ASSERT_EQ(root.deleteValue("Installation Copied"), reg::Ok);
        reg::Key key = reg::Key::open(reg::Root::CurrentUser, product, reg::Access::ReadWrite);
        ASSERT_EQ(key.deleteSubKey("Sorell"), reg::Ok);
        ASSERT_EQ(key.deleteValue("Driver Pathname"), reg::Ok);
        reg::Key pdf = key.openSubKey("PDF\\Default Job Info", reg::Access::ReadWrite);
        ASSERT_EQ(pdf.writeDword("Pad", 7), reg::Ok);
    }
    reg::setHivePath(reg::Root::CurrentUser, "");

    std::string text = joined(installation.run(""));
    EXPECT_NE(text.find("completed user settings from the machine"), std::string::npos) << text;
    EXPECT_NE(text.find("loaded scanner driver, scanner ready"), std::string::npos) << text;

    reg::setHivePath(reg::Root::CurrentUser, installation.userHive.string());
    reg::Key key = reg::Key::open(reg::Root::CurrentUser, product, reg::Access::Read);
    uint32_t pad = 0;
    EXPECT_EQ(key.openSubKey("PDF\\Default Job Info", reg::Access::Read).readDword("Pad", pad),
              reg::Ok);
    EXPECT_EQ(pad, 7u);
    // A key two levels below the deleted Sorell, so the repair has to bring back the subtree and
    // not just its top.
    EXPECT_TRUE(key.openSubKey("Sorell\\Default\\BW", reg::Access::Read));
    EXPECT_TRUE(key.readString("Driver Pathname", 260));
    key.close();
    reg::setHivePath(reg::Root::CurrentUser, "");

    // Complete now: the next start leaves the tree alone.
    text = joined(installation.run(""));
    // These fragments cover both trace messages a copy can leave, "copied machine settings for a
    // new user" and "completed user settings from the machine".
    EXPECT_EQ(text.find("user settings"), std::string::npos) << text;
    EXPECT_EQ(text.find("machine settings"), std::string::npos) << text;
}

TEST(StartUp, QuitWithoutARunningInstanceChangesNothing) {
    Installation installation("quit");
    // An empty trace means that not even the common library was loaded, and the absent hive file
    // that no settings were copied.
    EXPECT_TRUE(installation.run("/q").empty());
    EXPECT_FALSE(fs::exists(installation.userHive));
}

namespace {

// A stand-in tray window: claims the instance like the real one and records every request
// that later starts send it, until asked to quit.
bool recordingTray(ShellState& state) {
    auto claim = pm::instance::claimInstance(state.instanceClassName);
    if (!claim.mailbox) return false;
    Trace("tray window");
    // 100 rounds of 50 ms: without a quit request the tray gives up after about five seconds, so
    // the test cannot hang on it.
    for (int waited = 0; waited < 100; ++waited) {
        for (const auto& m : claim.mailbox->take()) {
            Trace("request " + std::to_string(m.message) + " " + std::to_string(m.wParam));
            // 0x400 is 1024, so this is the "request 1024 3" that the test expects last, from
            // "/q". It is traced before the return and so appears in the record too.
            if (m.message == 0x400 && m.wParam == 3) return true;
        }
        usleep(50 * 1000);
    }
    return true;
}

} // namespace

TEST(StartUp, LaterStartsReachTheRunningInstance) {
    Installation installation("instance");
    std::string file = (installation.folder / "module.ini").string();
    // run() waits for its child to end, while this first instance has to stay up during the later
    // starts; so the fork is done here.
    pid_t first = fork();
    if (first == 0) {
        std::string dir = installation.folder.string() + "/";
        setenv("PAGEMINT_PROGRAM_DIR", dir.c_str(), 1);
        setenv("PAGEMINT_MACHINE_HIVE", (installation.folder / "machine.reg").c_str(), 1);
        setenv("PAGEMINT_USER_HIVE", installation.userHive.c_str(), 1);
        setenv("PAGEMINT_TRACE", installation.trace.c_str(), 1);
        _exit(RunProgram("", recordingTray));
    }
    auto traceText = [&] { return readFile(installation.trace); };
    // Up to 100 waits of 50 ms. A later start made before the tray holds its claim could become
    // the first instance itself.
    for (int i = 0; i < 100 && traceText().find("tray window") == std::string::npos; ++i)
        usleep(50 * 1000);
    ASSERT_NE(traceText().find("tray window"), std::string::npos) << traceText();

    // Each later start ends at once (its own trace lines go to a second file).
    Installation later = installation;
    // The copy shares folder and hives with the first instance and differs in trace alone. run()
    // deletes its trace file at the start, so with the same path the first instance's record would
    // be lost.
    later.trace = installation.folder / "later.txt";
    EXPECT_EQ(later.run(""), std::vector<std::string>{"running instance brought to the top"});
    EXPECT_EQ(later.run("/UI:Open"), std::vector<std::string>{"running instance asked to open"});
    EXPECT_EQ(later.run(file), std::vector<std::string>{"running instance given a path"});
    // Must come last: it makes recordingTray return, and the waitpid below then sees the first
    // instance end.
    EXPECT_EQ(later.run("/q"), std::vector<std::string>{"running instance asked to quit"});

    int status = 0;
    waitpid(first, &status, 0);
    std::string text = traceText();
    // One line per later start, in order: 28 with 1 for the bare start, then 1024 with 1 for
    // /UI:Open, 2 for the path and 3 for /q.
    EXPECT_NE(text.find("request 28 1\nrequest 1024 1\nrequest 1024 2\nrequest 1024 3\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("exit broadcast"), std::string::npos) << text;
}
