// INI files with the lookup rules of the Windows private-profile functions: section and key
// names without regard to case, the first match wins, values trimmed and stripped of one
// pair of enclosing quotes, lines starting with ';' ignored. A file that cannot be read
// behaves as an empty one, so every read gives its default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pm::ini {

// Copies the value (or `defaultText` without its trailing blanks; null is "") into `buffer`
// of `size` bytes and returns the length copied without the terminator. A value too long is
// cut to size - 1 bytes. With `section` null the buffer gets every section name, with `key`
// null every key name of the section, each terminated, plus a final terminator; when they
// do not fit the last name is cut and the result is size - 2.
uint32_t getProfileString(const char* section, const char* key, const char* defaultText,
                          char* buffer, uint32_t size, const std::string& file);

// The value read as an integer: optional blanks and sign, then decimal digits, or "0x" hex,
// "0o" octal, "0b" binary; reading stops at the first other character. A missing or empty
// value gives `defaultValue`.
int32_t getProfileInt(std::string_view section, std::string_view key, int32_t defaultValue,
                      const std::string& file);

// Sets a value, creating the file, section or key as needed. A null `value` deletes the key,
// a null `key` the whole section. The file is replaced atomically. False when the file
// cannot be written, or a name or the value holds a line break.
bool writeProfileString(const char* section, const char* key, const char* value,
                        const std::string& file);

// The same value lookup without a buffer.
std::string profileString(std::string_view section, std::string_view key,
                          std::string_view defaultText, const std::string& file);

} // namespace pm::ini
