// Mail goes out through xdg-email, the desktop's way to open its mail program's composer:
// it knows Thunderbird, Evolution, KMail, Claws and the mailto: handler the user chose. The
// files go as an argument vector, each after its own --attach, so no name is ever read by a
// shell. The user addresses and sends the message in the composer.
#include "delivery/mail/send_mail.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/core/process.h"

namespace pm::delivery {

namespace {

std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < list.size()) {
        const size_t end = std::min(list.find(';', start), list.size());
        if (end > start)
            paths.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool MailAvailable() {
    if (!OnPath("xdg-email") || !OnPath("xdg-mime"))
        return false;
    const auto handler = captureOutput({"xdg-mime", "query", "default", "x-scheme-handler/mailto"},
                                       std::chrono::seconds(5));
    return handler && handler->find_first_not_of(" \t\r\n") != std::string::npos;
}

void SendMailAttachments(int /*count*/, const std::string& list) {
    const std::vector<std::string> files = SplitList(list);
    if (files.empty())
        return;
    // The subject names the files, as the desktop's "send to mail recipient" does.
    std::string subject;
    for (const std::string& file : files)
        subject += (subject.empty() ? "" : ", ") + FileName(file);
    std::vector<std::string> argv = {"xdg-email", "--utf8", "--subject", subject};
    for (const std::string& file : files) {
        argv.push_back("--attach");
        argv.push_back(file);
    }
    // The composer opens on its own; nobody waits for the user (the child is reaped when it
    // ends).
    Process::start(argv);
}

} // namespace pm::delivery
