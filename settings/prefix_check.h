// `CheckPrefix`: the file-name prefix and the output folder are checked before every run.
//
// The window layer is above this library, so the main window hands in what the check needs
// of it: the prefix edit control, a beep and message boxes (owned by the main window, with
// the product caption as title).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "settings/job_info.h"

namespace pm {

enum class MessageIcon { Stop, Exclamation, Information, Question };

struct PrefixCheckHost {
    // The prefix edit control. Leave getEditText empty when there is none: the check then
    // takes `CurrentJob`'s "PreFix" as it stands.
    std::function<std::string()> getEditText;
    std::function<void(std::string_view)> setEditText;
    std::function<void()> focusEdit;
    std::function<void()> beep;
    std::function<void(int stringId, MessageIcon icon)> showMessage;
};

// Message string ids.
inline constexpr int kStringBadPrefix = 82;
inline constexpr int kStringNoPrefixOrFolder = 91;

// Whether `prefix` can start a file name in the job's folder without naming another folder
// and on every file system a user may carry the pages to: no '/', no '\\', none of : * ? " < > |
// and no control characters.
bool IsAcceptablePrefix(std::string_view prefix);

// With an edit control: its text (up to 259 bytes) must be an acceptable prefix under which
// "<text>.ggyy" can be created in `workFolder` (the private scan working folder); else the
// control gets "PreFix" back, a beep, string 82 with a stop icon, the focus back, and the
// result is false. Accepted, the text becomes `CurrentJob`'s "PreFix". COPY and Sorell then
// always use "untitled". An empty "PreFix" or "File Path" shows string 91 with an exclamation
// icon and gives false. The caller clears `ScanBusy` on false (scanrun/state does).
bool CheckPrefix(JobInfo& info, const PrefixCheckHost& host, const std::string& workFolder);

} // namespace pm
