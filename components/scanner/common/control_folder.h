// The folder through which the virtual scanner and the outside world talk: "commands" is a
// queue of control lines that writers append to and the driver empties; "state" is rewritten
// by the driver whenever its lamps, connection or button queue change.
//
// Writers and the driver take an exclusive flock on "commands" for every append and every
// take, so a line is never read half written and never read twice.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pm::scanner {

inline constexpr const char* kCommandsFile = "commands";
inline constexpr const char* kStateFile = "state";
inline constexpr size_t kMaxCommandBytes = 64 * 1024;

// $XDG_RUNTIME_DIR/pagemint/virtual-scanner, or /tmp/pagemint-<uid>/virtual-scanner when the
// runtime folder is not set.
std::string defaultControlFolder();

// Creates the folder and any missing parents with mode 0700. A folder under the shared /tmp
// must be a real directory owned by this user and closed to others, or it is refused.
bool ensureControlFolder(const std::string& folder);

// Appends one line (a newline is added). False when the folder or file cannot be written.
bool appendControlLine(const std::string& folder, std::string_view line);

// Everything queued since the last take, at most kMaxCommandBytes (the rest is discarded);
// nothing when the queue is empty. Cheap when nothing is queued: one stat.
std::optional<std::string> takeControlText(const std::string& folder);

// Replaces "state" atomically (temporary file and rename).
bool writeStateText(const std::string& folder, const std::string& text);

// The contents of a small file, at most `limit` bytes; nothing when it cannot be read.
std::optional<std::string> readSmallFile(const std::string& path, size_t limit);

} // namespace pm::scanner
