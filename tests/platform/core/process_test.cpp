// Starting real programs: the arguments arrive exactly, nothing goes through a shell.
#include <gtest/gtest.h>

#include <thread>

#include <csignal>

#include "platform/core/process.h"
#include "support.h"

namespace pm {
namespace {

using test::ScopedEnv;

// Starts real programs and checks what reached them. A recorder program writes its working folder
// and arguments to the file named in PM_RECORD, and readRecord turns that file back into a
// Recorded for comparison. Other tests follow a Process through its exit code, a timed wait, a
// kill and a failed start. The record is complete once the recorder has exited, so tests wait for
// the process, or for the file when no process is returned.
struct Recorded {
    std::string folder;
    std::vector<std::string> argv;
};

// The first newline ends the folder, and each argument after it ends with a zero byte, so
// arguments may hold newlines themselves. "/tmp\nprog\0a b\0" gives the folder "/tmp" and the
// arguments "prog" and "a b". Data without a newline gives an empty record.
Recorded readRecord(const std::string& path) {
    std::string data = test::readFile(path);
    Recorded r;
    size_t nl = data.find('\n');
    if (nl == std::string::npos)
        return r;
    r.folder = data.substr(0, nl);
    for (size_t start = nl + 1; start < data.size();) {
        size_t end = data.find('\0', start);
        r.argv.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return r;
}

class ProcessTest : public ::testing::Test {
  protected:
    test::TempFolder dir;
    // Built from dir and used by recordEnv, so the three members must keep this order.
    std::string record = dir / "record";
    ScopedEnv recordEnv{"PM_RECORD", record};
};

TEST_F(ProcessTest, ArgumentsArriveExactly) {
    const std::vector<std::string> argv = {PM_ARGV_RECORDER,
                                           "plain",
                                           "with space",
                                           "quote\"inside'too",
                                           "semi;colon && rm -rf / | cat",
                                           "$HOME `id` $(id) *",
                                           "",
                                           "new\nline",
                                           "-dash",
                                           "\xc3\xbc"};
    Process p = Process::start(argv, dir.path());
    ASSERT_TRUE(p);
    EXPECT_EQ(p.wait(), 0);
    Recorded r = readRecord(record);
    EXPECT_EQ(r.argv, argv);
    EXPECT_EQ(r.folder, dir.path());
}

TEST_F(ProcessTest, ExitCodesAndWaiting) {
    {
        ScopedEnv exitCode("PM_EXIT", "3");
        Process p = Process::start({PM_ARGV_RECORDER});
        EXPECT_EQ(p.wait(), 3);
        EXPECT_EQ(p.exitCode(), 3);
        EXPECT_EQ(p.wait(), 3) << "a second wait gives the same code";
    }
    ScopedEnv sleep("PM_SLEEP_MS", "5000");
    Process p = Process::start({PM_ARGV_RECORDER});
    // No value means the time ran out with the program still running, which keeps a timeout apart
    // from an exit code.
    EXPECT_EQ(p.wait(std::chrono::milliseconds(50)), std::nullopt);
    EXPECT_TRUE(p.running());
    p.kill();
    // A program ended by a signal reports 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(p.wait(std::chrono::milliseconds(5000)), 128 + SIGKILL);
    EXPECT_FALSE(p.running());
}

TEST_F(ProcessTest, AProgramThatCannotStartSaysWhy) {
    struct Case {
        std::vector<std::string> argv;
        std::string folder;
    };
    for (const Case& c :
         {Case{{dir / "missing"}, ""}, Case{{}, ""}, Case{{"pm-no-such-program-anywhere"}, ""},
          Case{{PM_ARGV_RECORDER}, dir / "no-such-folder"}}) {
        std::string error;
        Process p = Process::start(c.argv, c.folder, &error);
        EXPECT_FALSE(p);
        EXPECT_FALSE(error.empty());
        // Waiting on a process that never started gives -1 instead of blocking.
        EXPECT_EQ(p.wait(), -1);
    }
}

TEST_F(ProcessTest, ProgramsWithoutASlashAreFoundInThePath) {
    Process p = Process::start({"true"});
    ASSERT_TRUE(p);
    EXPECT_EQ(p.wait(), 0);
}

TEST_F(ProcessTest, DocumentsOpenThroughTheOpenerWithOneArgument) {
    ScopedEnv opener("PAGEMINT_OPENER", PM_ARGV_RECORDER);
    struct Case {
        std::string path, received;
    };
    // A relative path starting with a dash gets "./" in front, so the opener cannot read it as an
    // option.
    for (const Case& c :
         {Case{"/tmp/a doc;x.pdf", "/tmp/a doc;x.pdf"}, Case{"-rf help.html", "./-rf help.html"}}) {
        ::unlink(record.c_str());
        ASSERT_TRUE(openDocument(c.path));
        // openDocument returns no process to wait for, so the test looks for the record for about
        // 5 seconds. The old record is deleted first, or the second case could read the first
        // one's.
        for (int i = 0; i < 500 && !test::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(readRecord(record).argv,
                  (std::vector<std::string>{PM_ARGV_RECORDER, c.received}));
    }
    ScopedEnv missing("PAGEMINT_OPENER", dir / "no-opener");
    EXPECT_FALSE(openDocument("/tmp/x.pdf"));
}

} // namespace
} // namespace pm
