// Problems nobody is shown: a start that ends before the tray icon exists, a setting brought
// back into its range. Each is one line on the standard error output and in the system journal
// (syslog where no journal runs), so a silent end still leaves a word where Linux users look.
#pragma once

#include <string>
#include <string_view>

namespace pm::sys {

// "pagemint: <line>" on stderr and in the journal, priority error. Line breaks in `line`
// become blanks: one problem is one line.
void reportProblem(std::string_view line);

// The journal half: one entry (MESSAGE, PRIORITY 3, SYSLOG_IDENTIFIER "pagemint") sent as a
// datagram in the journal's native format to `socketPath`. False when nobody took it.
bool sendToJournal(const std::string& socketPath, std::string_view line);

} // namespace pm::sys
