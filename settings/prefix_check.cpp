/*
 * Decides whether a run may start with the present prefix and output folder. CheckPrefix puts the
 * edit text through a character test and then a real file creation, and stores it in `CurrentJob`
 * only after both pass. The final test for empty fields also covers callers without an edit
 * control.
 */
#include "settings/prefix_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace pm {

namespace {

// Creates and removes "<prefix>.ggyy" in the working folder: the prefix is a usable file name
// there (length, encoding limits of the file system).
bool CanCreateProbe(const std::string& workFolder, std::string_view prefix) {
    if (workFolder.empty())
        return false;
    // The parts are joined as they are, so `workFolder` must end in a slash.
    const std::string probe = workFolder + std::string(prefix) + ".ggyy";
    const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

void Call(const std::function<void()>& f) {
    if (f)
        f();
}

} // namespace

bool IsAcceptablePrefix(std::string_view prefix) {
    for (unsigned char c : prefix) {
        // The control test catches a zero byte before `strchr`, which would otherwise match its
        // terminator. UTF-8 bytes from 0x80 up pass.
        if (c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c))
            return false;
    }
    return true;
}

bool CheckPrefix(JobInfo& info, const PrefixCheckHost& host, const std::string& workFolder) {
    JobSettings& current = info.currentJob;
    if (host.getEditText) {
        std::string text = host.getEditText();
        if (text.size() > 259)
            text.resize(259);
        if (!IsAcceptablePrefix(text) || !CanCreateProbe(workFolder, text)) {
            if (host.setEditText)
                host.setEditText(current.preFix);
            Call(host.beep);
            if (host.showMessage)
                host.showMessage(kStringBadPrefix, MessageIcon::Stop);
            Call(host.focusEdit);
            return false;
        }
        CopyText(current.preFix, text);
    }
    // Comes before the empty test, so COPY and Sorell run even with an empty edit control.
    if (info.purpose == static_cast<uint16_t>(JobType::Copy) ||
        info.purpose == static_cast<uint16_t>(JobType::Sorell))
        CopyText(current.preFix, "untitled");
    if (current.preFix[0] == '\0' || current.filePath[0] == '\0') {
        if (host.showMessage)
            host.showMessage(kStringNoPrefixOrFolder, MessageIcon::Exclamation);
        return false;
    }
    return true;
}

} // namespace pm
