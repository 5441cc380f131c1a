// The single-instance rule and messages between real processes.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/core/instance.h"
#include "platform/core/process.h"
#include "support.h"

namespace pm::instance {
namespace {

using test::readFile;

// Exercises claims, posts and broadcasts between real processes: the test process plays one side
// and a helper program started through peer() plays the other. The runtime folder points at a
// temporary one, where the locks, sockets and fallback folders of a test are looked for. A message
// goes from the sender's call to the receiver's Mailbox, which hands it to a handler or queues it
// for take(); receiving helpers write what they took to a file. Tests wait for a helper's ready
// file before sending, and for its exit before reading its records.
class InstanceTest : public ::testing::Test {
  protected:
    // The program path goes in front as argv[0], so the first of args arrives as the helper's
    // mode. {"claim", key, out, "3"} gives it an argc of 5, the count that claim and join insist
    // on.
    Process peer(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {PM_INSTANCE_PEER};
        argv.insert(argv.end(), args.begin(), args.end());
        return Process::start(argv);
    }
    static void waitFor(const std::string& path) {
        // Gives the helper about 5 seconds (1000 looks, 5 ms apart) and stops as soon as the file
        // is there.
        for (int i = 0; i < 1000 && !test::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A failed ASSERT returns from the function it stands in, so this ends waitFor and marks
        // the test as failed, but does not itself leave the calling test.
        ASSERT_TRUE(test::exists(path)) << path;
    }
    // poll returns the number of ready descriptors: 1 here means a signal is pending, while a
    // timeout (0) and an error (-1) both read as false. A timeout of 0 looks without waiting.
    static bool readable(int fd, int timeoutMs) {
        pollfd pfd{fd, POLLIN, 0};
        return ::poll(&pfd, 1, timeoutMs) == 1;
    }

    // Has to be declared before runtime, which takes its value from dir.path() when the fixture is
    // built.
    test::TempFolder dir;
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path()};
    const std::string key = "Korvane Lumafolio-BS1";
};

TEST_F(InstanceTest, ASecondStartFindsTheFirstAndPostsToIt) {
    std::string out = dir / "first.out";
    // The count of 3 matches the three posts below: the helper exits 0 once it has recorded them.
    // With fewer it gives up after 10 seconds without a message and exits 5.
    Process first = peer({"claim", key, out, "3"});
    waitFor(out + ".ready");

    EXPECT_TRUE(instanceRunning(key));
    EXPECT_FALSE(instanceRunning(key + "2"));
    // otherRunning separates a key that is taken from a claim that failed; in the second case
    // there is no mailbox either, but the flag stays false.
    Claim second = claimInstance(key);
    EXPECT_FALSE(second.mailbox);
    EXPECT_TRUE(second.otherRunning);
    EXPECT_FALSE(postToInstance(key + "2", {1024, 1, 0})) << "another key has no instance";
    for (int64_t w : {1, 2, 3})
        EXPECT_TRUE(postToInstance(key, {1024, w, 0}));
    // Waiting comes before reading because the helper writes its records just before it exits,
    // under a temporary name that it then renames.
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(readFile(out), "1024 1 0\n1024 2 0\n1024 3 0\n");

    EXPECT_FALSE(instanceRunning(key)) << "the lock ended with the process";
    Claim after = claimInstance(key);
    ASSERT_TRUE(after.mailbox) << after.error;
}

TEST_F(InstanceTest, TheRunningInstanceHearsAnotherProcess) {
    Claim claim = claimInstance(key);
    ASSERT_TRUE(claim.mailbox) << claim.error;
    Mailbox& box = *claim.mailbox;
    EXPECT_FALSE(readable(box.notifyFd(), 0));
    EXPECT_EQ(peer({"post", key, "1024", "2"}).wait(), 0);
    ASSERT_TRUE(readable(box.notifyFd(), 5000));
    // The helper's "2" arrives as wParam; it sends lParam as 0.
    EXPECT_EQ(box.take(), (std::vector<Message>{{1024, 2, 0}}));
    EXPECT_FALSE(readable(box.notifyFd(), 0)) << "taking empties the signal";

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Message> handled;
    // The handler is called while the test thread sits in a wait, so it runs on another thread and
    // the mutex has to guard handled.
    box.setHandler([&](const Message& m) {
        std::lock_guard guard(mutex);
        handled.push_back(m);
        cv.notify_all();
    });
    EXPECT_EQ(peer({"post", key, "1024", "3"}).wait(), 0);
    std::unique_lock lock(mutex);
    // The predicate covers a message handled before this wait began, whose notification would
    // otherwise be missed. After a timeout the list is still empty and the comparison below fails.
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return !handled.empty(); });
    EXPECT_EQ(handled, (std::vector<Message>{{1024, 3, 0}}));
}

TEST_F(InstanceTest, ReplacingTheHandlerWaitsForACallInProgress) {
    Claim claim = claimInstance(key);
    ASSERT_TRUE(claim.mailbox) << claim.error;
    // entered stays true once the handler has started, which tells the test when to replace it;
    // inside drops back to false at the end, which shows whether the call is still under way.
    std::atomic<bool> entered{false}, inside{false};
    claim.mailbox->setHandler([&](const Message&) {
        inside = true;
        entered = true;
        // Keeps the call going long enough for the replacement to overlap it. Without the pause
        // the handler could be done before setHandler is even called, and the check would prove
        // nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        inside = false;
    });
    Process sender = peer({"post", key, "1024", "1"});
    for (int i = 0; i < 1000 && !entered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(entered);
    claim.mailbox->setHandler({});
    EXPECT_FALSE(inside) << "the old handler finished before setHandler returned";
    EXPECT_EQ(sender.wait(), 0);

    // The first message went to the handler and was not queued as well, so take() returns the
    // second one alone.
    EXPECT_EQ(peer({"post", key, "1024", "2"}).wait(), 0);
    EXPECT_EQ(claim.mailbox->take(), (std::vector<Message>{{1024, 2, 0}}))
        << "without a handler, messages queue again";
}

TEST_F(InstanceTest, BroadcastsReachOnlyTheirOwnInstallation) {
    const std::string folderA = "/opt/pagemint-a/", folderB = "/opt/pagemint-b/";
    std::string outA = dir / "a.out", outB = dir / "b.out";
    Process a = peer({"join", folderA, outA, "1"});
    Process b = peer({"join", folderB, outB, "1"});
    // Both helpers must have joined before anything is sent, or the numbers reached below would
    // come out too low.
    waitFor(outA + ".ready");
    waitFor(outB + ".ready");
    auto self = joinBroadcast(folderA);
    ASSERT_TRUE(self);

    EXPECT_EQ(broadcast(folderA, {49152, 1, 0}), 2) << "the other instance and this one";
    // The helper exits with the number of members reached. It sends to the second group without
    // joining it, so b is the one member counted.
    EXPECT_EQ(peer({"broadcast", folderB, "49152", "2"}).wait(), 1);
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);
    EXPECT_EQ(readFile(outA), "49152 1 0\n");
    EXPECT_EQ(readFile(outB), "49152 2 0\n");
    // One message in this mailbox shows two things: a sender that is a member hears its own
    // broadcast, and the other group's broadcast did not cross over.
    EXPECT_EQ(self->take(), (std::vector<Message>{{49152, 1, 0}}));
}

TEST_F(InstanceTest, AnEndedMembersSocketIsCleanedUp) {
    std::string out = dir / "dead.out";
    Process dead = peer({"join", "/opt/p/", out, "1"});
    waitFor(out + ".ready");
    // A killed process runs no cleanup, which is what leaves its socket file behind. The wait()
    // after it makes sure the process is gone before the broadcast tries to reach it.
    dead.kill();
    dead.wait();
    auto sockets = [&] {
        int n = 0;
        // The search is recursive because sockets lie in a folder below dir; the comparison adds 1
        // for a match and 0 otherwise.
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            n += e.path().extension() == ".sock";
        return n;
    };
    EXPECT_EQ(sockets(), 1);
    // Nobody is reached, and the same call removes the dead member's socket file, as the second
    // count shows.
    EXPECT_EQ(broadcast("/opt/p/", {49152, 1, 0}), 0);
    EXPECT_EQ(sockets(), 0);
}

// Connections that say nothing, or stop half-way, hold up nobody: with more of them open
// than the receiver keeps, another process's request still arrives.
TEST_F(InstanceTest, IdleConnectionsDoNotHoldUpARequest) {
    std::string out = dir / "busy.out";
    // A count of 1 means the helper finishes on the real request alone; an idle connection taken
    // for a message would show up in its records.
    Process first = peer({"claim", key, out, "1"});
    waitFor(out + ".ready");
    const std::string folder = runtimeFolder();
    std::string socketPath;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().extension() == ".sock")
            socketPath = e.path().string();
    }
    ASSERT_FALSE(socketPath.empty());

    std::vector<int> idle;
    for (int i = 0; i < 80; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // snprintf ends the path with a terminator and cuts one that is too long for sun_path; the
        // connect below would then fail the test.
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << i;
        if (i % 2) { // half of them start a header and stop
            // Five bytes are the four letters and the byte after them, without the literal's own
            // terminator. MSG_NOSIGNAL turns a connection closed by the receiver into an error
            // instead of a signal that ends the test program.
            ASSERT_EQ(::send(fd, "PMM1\x05", 5, MSG_NOSIGNAL), 5);
        }
        // The descriptors stay open until the helper has exited; closing them sooner would take
        // away the load this test is about.
        idle.push_back(fd);
    }
    Process second = peer({"post", key, "1024", "7"});
    EXPECT_EQ(second.wait(), 0) << "the request was taken";
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(readFile(out), "1024 7 0\n");
    for (int fd : idle)
        ::close(fd);
}

// A folder someone else made first (on a shared /tmp anyone can) is refused, and a private
// one of our own takes its place: found again by every later start, here another process.
TEST_F(InstanceTest, ARefusedFolderIsReplacedByAPrivateOneFoundAgain) {
    // The fallback remembers its folder in a file under the config folder, so that is moved into
    // the temporary folder too.
    test::ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
    const std::string uid = std::to_string(::geteuid());
    struct Case {
        const char* name;
        std::function<void(const std::string&)> plant; // at the usual folder's path
        std::string said;
    } cases[] = {
        {"open to others", [](const std::string& p) { ::mkdir(p.c_str(), 0755); },
         "is open to others (mode 0755)"},
        {"a link",
         [&](const std::string& p) {
             ::mkdir((dir / "elsewhere").c_str(), 0700);
             ::symlink((dir / "elsewhere").c_str(), p.c_str());
         },
         "is not a folder"},
        {"another user's",
         [](const std::string& p) {
             ::mkdir(p.c_str(), 0700);
             // Giving a folder away needs root. For an ordinary user chown fails and the mode is
             // opened instead, which matches the message chosen by geteuid() for this case.
             if (::chown(p.c_str(), 65534, 65534) != 0)
                 ::chmod(p.c_str(), 0777); // not root: refused for its mode instead
         },
         ::geteuid() == 0 ? "belongs to another user (uid 65534)" : "is open to others"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string usual = dir / "pagemint";
        // Clears the last case's obstacle and the remembered folder, so that each case has to make
        // a new fallback. For a link, remove_all takes the link and not its target.
        std::filesystem::remove_all(usual);
        std::filesystem::remove_all(dir / "config");
        c.plant(usual);

        testing::internal::CaptureStderr();
        std::string error;
        const std::string folder = runtimeFolder(&error);
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(folder.starts_with(dir / ("pagemint-" + uid + "-"))) << folder << error;
        struct stat st;
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_NE(said.find(usual + " " + c.said), std::string::npos) << said;
        // The pointer holds the path without its final slash, then a newline:
        // ".../pagemint-1000-x/" is stored as ".../pagemint-1000-x\n".
        EXPECT_EQ(readFile(dir / "config/pagemint/runtime-folder"),
                  folder.substr(0, folder.size() - 1) + "\n");
        EXPECT_EQ(runtimeFolder(), folder) << "found again";

        std::string out = dir / "refused.out";
        std::filesystem::remove(out);
        std::filesystem::remove(out + ".ready");
        Claim claim = claimInstance(key);
        ASSERT_TRUE(claim.mailbox) << claim.error;
        Process second = peer({"post", key, "1024", "2"});
        EXPECT_EQ(second.wait(), 0) << "another process finds the instance";
        EXPECT_EQ(claim.mailbox->take(), (std::vector<Message>{{1024, 2, 0}}));
        std::filesystem::remove_all(folder);
    }
}

// The pointer is trusted only when it is ours and closed to others, and only for a private
// folder of the fallback's own name; anything else is replaced.
TEST_F(InstanceTest, AnUntrustedPointerIsNotFollowed) {
    test::ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
    const std::string prefix = dir / ("pagemint-" + std::to_string(::geteuid()) + "-");
    ::mkdir((dir / "pagemint").c_str(), 0755); // the usual folder is refused
    const std::string pointer = dir / "config/pagemint/runtime-folder";
    // Each case spoils one thing, the target's mode, the pointer's mode or the target's name, and
    // keeps the other two right, so a refusal can be put down to that one.
    struct Case {
        const char* name;
        std::string target;
        mode_t targetMode, pointerMode;
    } cases[] = {
        {"target open to others", prefix + "open", 0755, 0600},
        {"pointer writable by others", prefix + "good", 0700, 0666},
        {"target of another name", dir / "other", 0700, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The chmod calls after each creation set the modes exactly, since the umask can take bits
        // off what was asked for. The config folder must be 0700 here, because one open to others
        // gives no fallback at all, as the end of this test shows.
        std::filesystem::create_directories(dir / "config/pagemint");
        ::chmod((dir / "config/pagemint").c_str(), 0700);
        ::mkdir(c.target.c_str(), 0700);
        ::chmod(c.target.c_str(), c.targetMode);
        test::writeFile(pointer, c.target + "\n");
        ::chmod(pointer.c_str(), c.pointerMode);

        testing::internal::CaptureStderr();
        const std::string folder = runtimeFolder();
        testing::internal::GetCapturedStderr();
        // runtimeFolder() returns a path ending in a slash; without adding one here the two texts
        // would differ even if the pointer had been followed.
        EXPECT_NE(folder, c.target + "/");
        EXPECT_TRUE(folder.starts_with(prefix)) << folder;
        EXPECT_EQ(readFile(pointer), folder.substr(0, folder.size() - 1) + "\n");
        struct stat st;
        ASSERT_EQ(::stat(pointer.c_str(), &st), 0);
        // 022 is the write bit for group and for others: a pointer left at 0666 would give 022,
        // one at 0600 gives 0.
        EXPECT_EQ(st.st_mode & 022, 0u) << "the new pointer is closed to others";
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(c.target);
    }

    // Without a config folder closed to others there is no fallback: no claim, and why.
    ::chmod((dir / "config/pagemint").c_str(), 0777);
    std::string error;
    EXPECT_EQ(runtimeFolder(&error), "");
    EXPECT_NE(error.find("config/pagemint is not a folder of this user closed to others"),
              std::string::npos)
        << error;
    // With no folder to work in, the claim reports a failure and not a running instance; joining
    // and posting fail the same way.
    Claim claim = claimInstance(key);
    EXPECT_FALSE(claim.mailbox);
    EXPECT_FALSE(claim.otherRunning);
    EXPECT_FALSE(claim.error.empty());
    EXPECT_FALSE(joinBroadcast("/opt/p/"));
    EXPECT_FALSE(postToInstance(key, {1024, 1, 0}));
}

} // namespace
} // namespace pm::instance
