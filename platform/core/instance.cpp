// One message is one connection: the sender connects, writes a fixed header with the name
// it means (the instance key or the group name) and the message, and waits for a one-byte
// acknowledgement, which the receiver sends once the message is queued or handled. The
// name in the header guards against two names sharing a hashed file name. Sockets in the
// runtime folder are protected by its mode; each side still checks SO_PEERCRED, because the
// folder's protection is only as good as the folder's creation.
#include "platform/core/instance.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/core/problem_log.h"
#include "platform/core/system.h"

namespace pm::instance {

namespace {

constexpr char kMagic[4] = {'P', 'M', 'M', '1'};
constexpr uint32_t kMaxName = 4096;
constexpr int kIoTimeoutMs = 2000; // a sender's wait for each step
// A receiver gives each connection this long to say everything: a sender writes its few
// bytes at once, so only a stalled or hostile one meets it. Beyond the limit of open
// connections the oldest is dropped.
constexpr auto kConnectionDeadline = std::chrono::milliseconds(1000);
constexpr size_t kMaxConnections = 64;

struct Header {
    char magic[4];
    uint32_t nameLength;
    uint32_t message;
    uint32_t reserved;
    int64_t wParam;
    int64_t lParam;
};
static_assert(sizeof(Header) == 32);

std::string hashName(std::string_view s) {
    uint64_t h = 1469598103934665603ULL; // FNV-1a
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", (unsigned long long)h);
    return out;
}

// Why `st` may not serve as a folder only this user enters; empty when it may.
std::string privacyProblem(const struct stat& st) {
    if (!S_ISDIR(st.st_mode))
        return "is not a folder";
    if (st.st_uid != ::geteuid())
        return "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        return std::string("is open to others (mode ") + mode + ")";
    }
    return "";
}

bool makePrivateFolder(const std::string& path, std::string* error) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        return false;
    }
    if (std::string problem = privacyProblem(st); !problem.empty()) {
        if (error)
            *error = path + " " + problem;
        return false;
    }
    return true;
}

// The file in the user's config folder that names the fallback runtime folder. Trusted only
// when it and its folder are this user's and nobody else can write them.
std::string fallbackPointer(std::string* error) {
    const std::string config = sys::configFolder();
    ::mkdir(config.c_str(), 0700);
    const std::string folder = config + "pagemint";
    ::mkdir(folder.c_str(), 0700);
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 022) != 0) {
        *error = folder + " is not a folder of this user closed to others";
        return "";
    }
    return folder + "/runtime-folder";
}

// The folder a trusted pointer names, when it is a private folder made for this purpose.
std::string readFallback(const std::string& pointer, const std::string& prefix) {
    int fd = ::open(pointer.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return "";
    struct stat st;
    char text[4096];
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 022) == 0)
        n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return "";
    std::string folder(text, size_t(n));
    while (!folder.empty() && folder.back() == '\n')
        folder.pop_back();
    if (!folder.starts_with(prefix) || folder.find('/', prefix.size()) != std::string::npos)
        return "";
    struct stat target;
    if (::lstat(folder.c_str(), &target) != 0 || !privacyProblem(target).empty())
        return "";
    return folder;
}

// The usual folder is refused (on a shared /tmp anyone may have made it first): a folder
// of our own from mkdtemp instead, named in the config folder so every start finds the same
// one. Two first starts racing agree on whichever pointer was linked in first.
std::string fallbackFolder(const std::string& base, std::string* error) {
    const std::string pointer = fallbackPointer(error);
    if (pointer.empty())
        return "";
    const std::string prefix = base + "/pagemint-" + std::to_string(::geteuid()) + "-";
    if (std::string found = readFallback(pointer, prefix); !found.empty())
        return found;
    std::string made = prefix + "XXXXXX";
    if (!::mkdtemp(made.data())) {
        *error = made + ": " + std::strerror(errno);
        return "";
    }
    std::string temporary = pointer + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = pointer + ": " + std::strerror(errno);
        ::rmdir(made.c_str());
        return "";
    }
    const std::string line = made + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    ::close(fd);
    bool placed = false;
    if (written) {
        // A pointer that is there but not trusted is replaced; a trusted one that appeared
        // meanwhile wins.
        placed = ::link(temporary.c_str(), pointer.c_str()) == 0 ||
                 (errno == EEXIST && readFallback(pointer, prefix).empty() &&
                  ::rename(temporary.c_str(), pointer.c_str()) == 0);
    }
    ::unlink(temporary.c_str());
    if (placed)
        return made;
    ::rmdir(made.c_str());
    if (std::string found = readFallback(pointer, prefix); !found.empty())
        return found;
    *error = pointer + ": cannot be written";
    return "";
}

// Says once per refused folder why another one is used.
void reportFallback(const std::string& refusal, const std::string& used) {
    static std::mutex mutex;
    static std::string reported;
    std::lock_guard guard(mutex);
    if (reported == refusal)
        return;
    reported = refusal;
    sys::reportProblem(refusal + "; using the private folder " + used +
                       " instead (named in the config folder's pagemint/runtime-folder)");
}

void setTimeouts(int fd) {
    timeval tv{kIoTimeoutMs / 1000, (kIoTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool sameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

bool sendAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool recvAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool fillAddress(sockaddr_un& addr, const std::string& path) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// 0 when the message was taken; otherwise the errno of the failed step (ECONNREFUSED for a
// socket nobody listens on any more).
int sendTo(const std::string& socketPath, std::string_view name, const Message& m) {
    sockaddr_un addr;
    if (!fillAddress(addr, socketPath))
        return ENAMETOOLONG;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    setTimeouts(fd);
    int result = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        result = errno;
    } else if (!sameUser(fd)) {
        result = EPERM;
    } else {
        Header h{};
        std::memcpy(h.magic, kMagic, 4);
        h.nameLength = uint32_t(name.size());
        h.message = m.message;
        h.wParam = m.wParam;
        h.lParam = m.lParam;
        char ack = 0;
        if (!sendAll(fd, &h, sizeof h) || !sendAll(fd, name.data(), name.size()) ||
            !recvAll(fd, &ack, 1) || ack != 'A')
            result = EPROTO;
    }
    ::close(fd);
    return result;
}

std::string instanceBase(std::string_view key, std::string* error) {
    std::string folder = runtimeFolder(error);
    return folder.empty() ? "" : folder + "i-" + hashName(key);
}

std::string groupFolder(std::string_view name, std::string* error) {
    std::string folder = runtimeFolder(error);
    if (folder.empty())
        return "";
    std::string group = folder + "b-" + hashName(name);
    return makePrivateFolder(group, error) ? group + "/" : "";
}

} // namespace

// The receiving side ---------------------------------------------------------------------------

struct Mailbox::State {
    std::string name;       // what senders must name
    std::string socketPath; // removed when the mailbox goes
    int listenFd = -1;
    int lockFd = -1; // the instance lock, if this is an instance's mailbox
    int stopFd = -1;
    int notifyFd = -1;
    std::thread thread;
    // Held while the handler runs, so that replacing it waits for a call in progress.
    // Recursive: a handler may replace itself.
    std::recursive_mutex handlerMutex;
    Handler handler;
    std::mutex queueMutex;
    std::deque<Message> queue;

    ~State() {
        if (thread.joinable()) {
            uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(stopFd, &one, sizeof one);
            thread.join();
        }
        if (listenFd >= 0)
            ::close(listenFd);
        // Removed while the lock is still held, so a new owner's socket is never touched.
        if (!socketPath.empty())
            ::unlink(socketPath.c_str());
        for (int fd : {lockFd, stopFd, notifyFd})
            if (fd >= 0)
                ::close(fd);
    }

    // A connection being read: the header, then the name it announces.
    struct Connection {
        int fd = -1;
        std::chrono::steady_clock::time_point deadline;
        std::string received;
    };
    std::vector<Connection> connections; // only the receiving thread touches it

    // Reads what has arrived; true when the connection is finished (served or refused).
    bool readFrom(Connection& c) {
        for (;;) {
            size_t wanted = sizeof(Header);
            if (c.received.size() >= sizeof(Header)) {
                Header h;
                std::memcpy(&h, c.received.data(), sizeof h);
                if (std::memcmp(h.magic, kMagic, 4) != 0 || h.nameLength > kMaxName)
                    return true;
                wanted += h.nameLength;
                if (c.received.size() == wanted) {
                    if (c.received.compare(sizeof h, std::string::npos, name) != 0)
                        return true;
                    deliver(Message{h.message, h.wParam, h.lParam});
                    const char ack = 'A';
                    [[maybe_unused]] ssize_t n = ::send(c.fd, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                    return true;
                }
            }
            char buffer[512];
            const size_t ask = std::min(sizeof buffer, wanted - c.received.size());
            const ssize_t n = ::recv(c.fd, buffer, ask, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return false;
            if (n <= 0)
                return true;
            c.received.append(buffer, size_t(n));
        }
    }

    void acceptWaiting() {
        for (;;) {
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR)
                    continue;
                return; // EAGAIN: nobody else waits
            }
            if (!sameUser(fd)) {
                ::close(fd);
                continue;
            }
            // Past the limit the oldest connection, the nearest to its deadline, gives way.
            if (connections.size() >= kMaxConnections) {
                ::close(connections.front().fd);
                connections.erase(connections.begin());
            }
            connections.push_back(
                {fd, std::chrono::steady_clock::now() + kConnectionDeadline, std::string()});
        }
    }

    void closeConnections() {
        for (const Connection& c : connections)
            ::close(c.fd);
        connections.clear();
    }

    void deliver(const Message& m) {
        std::lock_guard handling(handlerMutex);
        if (handler) {
            handler(m);
            return;
        }
        std::lock_guard guard(queueMutex);
        queue.push_back(m);
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(notifyFd, &one, sizeof one);
    }

    // One thread serves every connection at once: a sender that connects and stays silent
    // holds only its own slot, and only until its deadline.
    void run() {
        std::vector<pollfd> fds;
        for (;;) {
            fds.assign({{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}});
            int timeoutMs = -1;
            const auto now = std::chrono::steady_clock::now();
            for (const Connection& c : connections) {
                fds.push_back({c.fd, POLLIN, 0});
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
                const int ms = int(std::max<int64_t>(0, left));
                timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
            }
            if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[1].revents)
                break;
            const auto later = std::chrono::steady_clock::now();
            for (size_t i = connections.size(); i-- > 0;) {
                Connection& c = connections[i];
                const bool finished = (fds[i + 2].revents && readFrom(c)) || later >= c.deadline;
                if (finished) {
                    ::close(c.fd);
                    connections.erase(connections.begin() + std::ptrdiff_t(i));
                }
            }
            if (fds[0].revents & POLLIN)
                acceptWaiting();
        }
        closeConnections();
    }

    bool listenOn(const std::string& path, std::string* error) {
        sockaddr_un addr;
        if (!fillAddress(addr, path)) {
            *error = path + ": socket path too long";
            return false;
        }
        listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd < 0 ||
            ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listenFd, SOMAXCONN) != 0 || ::fcntl(listenFd, F_SETFL, O_NONBLOCK) != 0) {
            *error = path + ": " + std::strerror(errno);
            return false;
        }
        socketPath = path;
        stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        notifyFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (stopFd < 0 || notifyFd < 0) {
            *error = std::string("eventfd: ") + std::strerror(errno);
            return false;
        }
        thread = std::thread([this] { run(); });
        return true;
    }
};

Mailbox::Mailbox(std::unique_ptr<State> state) : state_(std::move(state)) {}

Mailbox::~Mailbox() = default;

int Mailbox::notifyFd() const {
    return state_->notifyFd;
}

std::vector<Message> Mailbox::take() {
    std::lock_guard guard(state_->queueMutex);
    uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(state_->notifyFd, &count, sizeof count);
    std::vector<Message> out(state_->queue.begin(), state_->queue.end());
    state_->queue.clear();
    return out;
}

void Mailbox::setHandler(Handler handler) {
    std::lock_guard handling(state_->handlerMutex);
    state_->handler = std::move(handler);
    if (!state_->handler)
        return;
    std::vector<Message> waiting = take();
    for (const auto& m : waiting)
        state_->handler(m);
}

// Folders ----------------------------------------------------------------------------------

std::string runtimeFolder(std::string* error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const bool hasRuntime = runtime && runtime[0] == '/';
    const std::string base = hasRuntime ? std::string(runtime) : "/tmp";
    const std::string folder =
        hasRuntime ? base + "/pagemint" : base + "/pagemint-" + std::to_string(::geteuid());
    std::string refusal;
    if (makePrivateFolder(folder, &refusal))
        return folder + "/";
    std::string problem;
    const std::string fallback = fallbackFolder(base, &problem);
    if (fallback.empty()) {
        if (error)
            *error = refusal + "; no fallback: " + problem;
        return "";
    }
    reportFallback(refusal, fallback);
    return fallback + "/";
}

// Instances ----------------------------------------------------------------------------------

Claim claimInstance(std::string_view key) {
    Claim claim;
    std::string base = instanceBase(key, &claim.error);
    if (base.empty())
        return claim;
    auto state = std::make_unique<Mailbox::State>();
    state->name = key;
    // Never through a link: one planted there would have us create or lock its target.
    state->lockFd =
        ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (state->lockFd < 0) {
        claim.error = base + ".lock: " + std::strerror(errno);
        return claim;
    }
    if (::flock(state->lockFd, LOCK_EX | LOCK_NB) != 0) {
        claim.otherRunning = errno == EWOULDBLOCK;
        if (!claim.otherRunning)
            claim.error = base + ".lock: " + std::strerror(errno);
        return claim;
    }
    // We hold the lock: a socket file left here belongs to an instance that has ended.
    std::string socketPath = base + ".sock";
    ::unlink(socketPath.c_str());
    if (!state->listenOn(socketPath, &claim.error))
        return claim;
    claim.mailbox = std::make_unique<Mailbox>(std::move(state));
    return claim;
}

bool instanceRunning(std::string_view key) {
    std::string base = instanceBase(key, nullptr);
    if (base.empty())
        return false;
    int fd = ::open((base + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool postToInstance(std::string_view key, const Message& message) {
    std::string base = instanceBase(key, nullptr);
    return !base.empty() && sendTo(base + ".sock", key, message) == 0;
}

// Broadcasts ---------------------------------------------------------------------------------

std::unique_ptr<Mailbox> joinBroadcast(std::string_view name, std::string* error) {
    std::string scratch;
    std::string* err = error ? error : &scratch;
    std::string folder = groupFolder(name, err);
    if (folder.empty())
        return nullptr;
    static std::atomic<unsigned> counter{0};
    auto state = std::make_unique<Mailbox::State>();
    state->name = name;
    std::string path =
        folder + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".sock";
    ::unlink(path.c_str()); // only a process with our pid, long gone, can have left it
    if (!state->listenOn(path, err))
        return nullptr;
    return std::make_unique<Mailbox>(std::move(state));
}

int broadcast(std::string_view name, const Message& message) {
    std::string folder = groupFolder(name, nullptr);
    if (folder.empty())
        return 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> members;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view file = entry->d_name;
        if (file.size() > 5 && file.substr(file.size() - 5) == ".sock")
            members.emplace_back(file);
    }
    ::closedir(dir);
    int reached = 0;
    for (const auto& member : members) {
        int result = sendTo(folder + member, name, message);
        if (result == 0) {
            ++reached;
        } else if (result == ECONNREFUSED) {
            // Left by a process that ended without removing it.
            long pid = std::atol(member.c_str());
            if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
                ::unlink((folder + member).c_str());
        }
    }
    return reached;
}

} // namespace pm::instance
