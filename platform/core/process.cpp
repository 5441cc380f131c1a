/*
 * Starts child processes with posix_spawn and turns their wait statuses into exit codes. A Process
 * runs from start() to one of the wait() forms, which stores the code through reaped(); after that
 * its pid is neither signalled nor waited for, since the kernel may give the number to another
 * process. A child not yet reaped when its Process is destroyed or overwritten passes to a
 * detached thread. captureOutput and startOpener build on start().
 */
#include "platform/core/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pm {

namespace {

// A death by signal is numbered as shells do it: SIGKILL, signal 9, gives 137.
int codeOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Hands a child nobody waits for to a thread that reaps it, so it leaves no zombie.
void reapInBackground(pid_t pid) {
    // The lambda copies the pid, so the thread needs nothing from the Process, which may be gone
    // by then.
    std::thread([pid] {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "";
    size_t start = 0;
    // An empty entry means the current folder. With "/bin:" the second round has start 5, equal to
    // the length, and still tries "."; start then becomes 6 and the loop ends.
    while (!folders.empty() && start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate =
            (end > start ? folders.substr(start, end - start) : ".") + "/" + program;
        struct stat st {};
        // Folders usually pass the X_OK test too, hence the check for a regular file.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

Process::~Process() {
    if (pid_ > 0 && !exitCode_)
        reapInBackground(pid_);
}

// The source is left with pid -1, so its destructor does not reap the child that now belongs here.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exitCode_(std::exchange(other.exitCode_, {})) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        if (pid_ > 0 && !exitCode_)
            reapInBackground(pid_);
        pid_ = std::exchange(other.pid_, -1);
        exitCode_ = std::exchange(other.exitCode_, {});
    }
    return *this;
}

Process Process::start(const std::vector<std::string>& argv, const std::string& workingFolder,
                       std::string* error, const std::string& errorOutput, int outputFd) {
    Process p;
    if (argv.empty() || argv[0].empty()) {
        if (error)
            *error = "no program given";
        return p;
    }
    // The pointers borrow the strings in argv, which must stay unchanged until the spawn call
    // returns.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The child carries out these actions in the order they are added, so a relative errorOutput
    // is resolved inside workingFolder.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    if (!errorOutput.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errorOutput.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The copy on descriptor 1 does not inherit close-on-exec, so a pipe end opened with O_CLOEXEC
    // still reaches the program as its standard output.
    if (outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    // The child starts with no blocked signals and default handlers, whatever this process
    // (or a toolkit in it) has set up.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    bool search = argv[0].find('/') == std::string::npos;
    int rc = search ? ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ)
                    : ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself, so the text comes from rc and not from errno.
    if (rc != 0) {
        if (error)
            *error = argv[0] + ": " + std::strerror(rc);
        return p;
    }
    p.pid_ = pid;
    return p;
}

void Process::reaped(int status) {
    exitCode_ = codeOf(status);
}

int Process::wait() {
    if (exitCode_)
        return *exitCode_;
    if (pid_ <= 0)
        return -1;
    int status;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r != pid_)
        return -1;
    reaped(status);
    return *exitCode_;
}

// An empty result means the child still runs at the deadline; -1 means there is no child or
// waitpid failed.
std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0)
        return -1;
    if (exitCode_)
        return exitCode_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The descriptor becomes readable when the child ends, so poll can sleep until then; a
    // negative value selects the short sleeps below.
    int pidfd = int(::syscall(SYS_pidfd_open, pid_, 0));
    for (;;) {
        int status;
        // Looking before the deadline test lets a timeout of 0 still reap a child that has ended,
        // which running() relies on.
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            if (pidfd >= 0)
                ::close(pidfd);
            reaped(status);
            return exitCode_;
        }
        if (r < 0 && errno != EINTR) {
            if (pidfd >= 0)
                ::close(pidfd);
            return -1;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            if (pidfd >= 0)
                ::close(pidfd);
            return std::nullopt;
        }
        if (pidfd >= 0) {
            pollfd pfd{pidfd, POLLIN, 0};
            ::poll(&pfd, 1, int(left.count()));
        } else {
            // Kernels before 5.3 have no process descriptors: look again shortly.
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
}

bool Process::running() {
    if (pid_ <= 0)
        return false;
    // This also reaps a child that has ended and stores its code.
    return !wait(std::chrono::milliseconds(0)).has_value();
}

void Process::kill() {
    if (pid_ > 0 && !exitCode_)
        ::kill(pid_, SIGKILL);
}

std::optional<std::string> captureOutput(const std::vector<std::string>& argv,
                                         std::chrono::milliseconds timeout) {
    int fds[2];
    // Without O_CLOEXEC a child started by another thread could inherit the write end and hold the
    // pipe open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    // The parent's write end is closed right after the start, as read would otherwise never report
    // the end of the output.
    Process child = Process::start(argv, {}, nullptr, {}, fds[1]);
    ::close(fds[1]);
    std::string out;
    const auto end = std::chrono::steady_clock::now() + timeout;
    bool open = bool(child);
    while (open) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            open = false;
    }
    ::close(fds[0]);
    if (!child)
        return std::nullopt;
    if (open) { // still writing at the deadline
        child.kill();
        child.wait();
        return std::nullopt;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // The output can end before the child does, so the exit gets what remains of the same
    // deadline: with 2000 ms allowed and 500 spent reading, up to 1500.
    const std::optional<int> code = child.wait(std::max(left, std::chrono::milliseconds(0)));
    if (!code) {
        child.kill();
        child.wait();
        return std::nullopt;
    }
    if (*code != 0)
        return std::nullopt;
    return out;
}

Process startOpener(const std::string& path) {
    const char* opener = std::getenv("PAGEMINT_OPENER");
    std::string program = (opener && *opener) ? opener : "xdg-open";
    // A path starting with '-' would be read as an option.
    std::string argument = (!path.empty() && path[0] == '-') ? "./" + path : path;
    return Process::start({program, argument});
}

// True says only that the opener started. The temporary Process is destroyed here, which leaves
// the reaping to the background thread.
bool openDocument(const std::string& path) {
    return bool(startOpener(path));
}

} // namespace pm
