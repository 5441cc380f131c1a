// The single-instance rule and messages between real processes.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/instance.h"
#include "platform/core/process.h"
#include "support.h"

namespace pm::instance {
namespace {

using test::readFile;

class InstanceTest : public ::testing::Test {
  protected:
    Process peer(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {PM_INSTANCE_PEER};
        argv.insert(argv.end(), args.begin(), args.end());
        return Process::start(argv);
    }
    static void waitFor(const std::string& path) {
        for (int i = 0; i < 1000 && !test::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(test::exists(path)) << path;
    }
    static bool readable(int fd, int timeoutMs) {
        pollfd pfd{fd, POLLIN, 0};
        return ::poll(&pfd, 1, timeoutMs) == 1;
    }

    test::TempFolder dir;
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path()};
    const std::string key = "Korvane Lumafolio-BS1";
};

TEST_F(InstanceTest, ASecondStartFindsTheFirstAndPostsToIt) {
    std::string out = dir / "first.out";
    Process first = peer({"claim", key, out, "3"});
    waitFor(out + ".ready");

    EXPECT_TRUE(instanceRunning(key));
    EXPECT_FALSE(instanceRunning(key + "2"));
    Claim second = claimInstance(key);
    EXPECT_FALSE(second.mailbox);
    EXPECT_TRUE(second.otherRunning);
    EXPECT_FALSE(postToInstance(key + "2", {1024, 1, 0})) << "another key has no instance";
    for (int64_t w : {1, 2, 3})
        EXPECT_TRUE(postToInstance(key, {1024, w, 0}));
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
    EXPECT_EQ(box.take(), (std::vector<Message>{{1024, 2, 0}}));
    EXPECT_FALSE(readable(box.notifyFd(), 0)) << "taking empties the signal";

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Message> handled;
    box.setHandler([&](const Message& m) {
        std::lock_guard guard(mutex);
        handled.push_back(m);
        cv.notify_all();
    });
    EXPECT_EQ(peer({"post", key, "1024", "3"}).wait(), 0);
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return !handled.empty(); });
    EXPECT_EQ(handled, (std::vector<Message>{{1024, 3, 0}}));
}

TEST_F(InstanceTest, ReplacingTheHandlerWaitsForACallInProgress) {
    Claim claim = claimInstance(key);
    ASSERT_TRUE(claim.mailbox) << claim.error;
    std::atomic<bool> entered{false}, inside{false};
    claim.mailbox->setHandler([&](const Message&) {
        inside = true;
        entered = true;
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

    EXPECT_EQ(peer({"post", key, "1024", "2"}).wait(), 0);
    EXPECT_EQ(claim.mailbox->take(), (std::vector<Message>{{1024, 2, 0}}))
        << "without a handler, messages queue again";
}

TEST_F(InstanceTest, BroadcastsReachOnlyTheirOwnInstallation) {
    const std::string folderA = "/opt/pagemint-a/", folderB = "/opt/pagemint-b/";
    std::string outA = dir / "a.out", outB = dir / "b.out";
    Process a = peer({"join", folderA, outA, "1"});
    Process b = peer({"join", folderB, outB, "1"});
    waitFor(outA + ".ready");
    waitFor(outB + ".ready");
    auto self = joinBroadcast(folderA);
    ASSERT_TRUE(self);

    EXPECT_EQ(broadcast(folderA, {49152, 1, 0}), 2) << "the other instance and this one";
    EXPECT_EQ(peer({"broadcast", folderB, "49152", "2"}).wait(), 1);
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);
    EXPECT_EQ(readFile(outA), "49152 1 0\n");
    EXPECT_EQ(readFile(outB), "49152 2 0\n");
    EXPECT_EQ(self->take(), (std::vector<Message>{{49152, 1, 0}}));
}

TEST_F(InstanceTest, AnEndedMembersSocketIsCleanedUp) {
    std::string out = dir / "dead.out";
    Process dead = peer({"join", "/opt/p/", out, "1"});
    waitFor(out + ".ready");
    dead.kill();
    dead.wait();
    auto sockets = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            n += e.path().extension() == ".sock";
        return n;
    };
    EXPECT_EQ(sockets(), 1);
    EXPECT_EQ(broadcast("/opt/p/", {49152, 1, 0}), 0);
    EXPECT_EQ(sockets(), 0);
}

TEST_F(InstanceTest, TheFolderMustBePrivate) {
    std::string folder = runtimeFolder();
    ASSERT_EQ(folder, dir / "pagemint/");
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::chmod(folder.c_str(), 0755);
    std::string error;
    EXPECT_EQ(runtimeFolder(&error), "");
    EXPECT_FALSE(error.empty());
    Claim claim = claimInstance(key);
    EXPECT_FALSE(claim.mailbox);
    EXPECT_FALSE(claim.otherRunning);
    EXPECT_FALSE(claim.error.empty());
    EXPECT_FALSE(joinBroadcast("/opt/p/"));
    EXPECT_FALSE(postToInstance(key, {1024, 1, 0}));
}

} // namespace
} // namespace pm::instance
