// What the command line asks of this start (see StartUp).
#pragma once

#include <string>
#include <string_view>

namespace pm::shell {

enum class CommandKind {
    Empty,  // bring a running instance to the top, else start
    Quit,   // "/Q" or "/q": end a running instance
    UiOpen, // "/UI:Open": open the user interface
    Path,   // an existing file or folder
    Other,  // anything else: start without the single-instance check
};

struct Command {
    CommandKind kind = CommandKind::Empty;
    std::string path; // for Path: the file or folder named
};

// `text` is the whole command line after the program name. A path may be quoted; only the
// text up to the second double quote counts.
Command ParseCommandLine(std::string_view text);

// Joins argv[1..] with single spaces, as the command line the user typed.
std::string JoinArguments(int argc, char** argv);

} // namespace pm::shell
