// Where a driver library finds its settings: an INI file beside the library, overridden by
// environment variables so that tests and a person at a shell can point it elsewhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pm::scanner {

// The folder of the shared object that contains `addressInModule`; empty when unknown.
std::string moduleFolder(const void* addressInModule);

// The value of `key` in `[section]`, read with the private-profile rules: names compare
// without case, the first match wins, blanks around the value are dropped, a value in double
// quotes loses them. Nothing when the file, section or key is missing.
std::optional<std::string> readIniValue(const std::string& path, std::string_view section,
                                        std::string_view key);
// The same over the text of an INI file.
std::optional<std::string> findIniValue(std::string_view text, std::string_view section,
                                        std::string_view key);

// `path` as is when absolute, else taken relative to `folder`.
std::string resolveBeside(const std::string& folder, const std::string& path);

// The environment variable's value when set and non-empty.
std::optional<std::string> environmentValue(const char* name);

// A number from an INI text, or `fallback` when missing or malformed.
long parseLong(const std::optional<std::string>& text, long fallback);

} // namespace pm::scanner
