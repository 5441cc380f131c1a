#include "shell/command_line.h"

#include <sys/stat.h>

namespace pm::shell {

namespace {
bool exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}
} // namespace

Command ParseCommandLine(std::string_view text) {
    if (text.empty()) return {CommandKind::Empty, {}};
    if (text == "/Q" || text == "/q") return {CommandKind::Quit, {}};
    if (text == "/UI:Open") return {CommandKind::UiOpen, {}};

    std::string path(text);
    if (!text.empty() && text.front() == '"') {
        auto close = text.find('"', 1);
        path = std::string(text.substr(1, close == std::string_view::npos ? text.npos : close - 1));
    }
    if (path.size() < 260 && exists(path)) return {CommandKind::Path, path};
    return {CommandKind::Other, {}};
}

std::string JoinArguments(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        // The shell took the quotes away; put them back around an argument with blanks so
        // that a quoted path followed by more arguments still reads as that path.
        std::string_view arg = argv[i];
        if (arg.find(' ') != arg.npos) {
            text += '"';
            text += arg;
            text += '"';
        } else {
            text += arg;
        }
    }
    return text;
}

} // namespace pm::shell
