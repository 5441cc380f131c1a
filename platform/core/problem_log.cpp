/*
 * Writes a problem as one line to stderr, then sends it to the journal's datagram socket, with
 * syslog as the fallback when that send fails. No connection is kept between calls, and
 * reportProblem holds one lock across both outputs.
 */
#include "platform/core/problem_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace pm::sys {

namespace {

constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

// A newline ends a field in the journal's format, so a break left in the text could begin another
// field; a NUL would cut the "%s" outputs short.
std::string oneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (c == '\n' || c == '\r' || c == '\0')
            c = ' ';
    return line;
}

} // namespace

bool sendToJournal(const std::string& socketPath, std::string_view line) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminating NUL must fit as well, so a path exactly as long as sun_path is refused.
    if (socketPath.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const std::string entry =
        "MESSAGE=" + oneLine(line) + "\nPRIORITY=3\nSYSLOG_IDENTIFIER=pagemint\n";
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const ssize_t sent = ::sendto(fd, entry.data(), entry.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::close(fd);
    return sent == static_cast<ssize_t>(entry.size());
}

void reportProblem(std::string_view line) {
    const std::string text = oneLine(line);
    static std::mutex mutex; // lines of two threads stay whole
    std::lock_guard guard(mutex);
    std::fprintf(stderr, "pagemint: %s\n", text.c_str());
    std::fflush(stderr);
    if (!sendToJournal(kJournalSocket, text)) {
        ::openlog("pagemint", LOG_PID, LOG_USER);
        ::syslog(LOG_ERR, "%s", text.c_str());
        ::closelog();
    }
}

} // namespace pm::sys
