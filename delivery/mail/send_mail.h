// The mail step every delivery that mails its output shares: a new message in the user's
// mail program with the files attached, through xdg-email.
#pragma once

#include <string>

namespace pm::delivery {

// `MailAvailable`: xdg-email is on the PATH and the desktop names a mail program for mailto:
// links (`xdg-mime query default x-scheme-handler/mailto` answers).
bool MailAvailable();

// `SendMailAttachments`: opens a new message with the files of `list` (full paths separated by
// ";") attached, one --attach each. The count is not used (every caller passes it). No
// result: what the mail program does is up to the user.
void SendMailAttachments(int count, const std::string& list);

} // namespace pm::delivery
