// Texts of the main window's status area that follow fixed rules.
#include <cstdio>

#include "scanrun/window/main_window_internal.h"

namespace pm::scanrun {

std::string FormatPageSize(uint64_t bytes) {
    struct Unit {
        uint64_t size;
        const char* name;
    };
    constexpr Unit units[] = {{1073741824, "GB"}, {1048576, "MB"}, {1024, "KB"}};
    char text[64];
    for (const Unit& unit : units) {
        // The comparison is strict, so a size equal to a unit stays in the smaller one: 1024 bytes
        // give "1024B" and 1025 give "1.00KB".
        if (bytes > unit.size) {
            const uint64_t whole = bytes / unit.size;
            // Cut off, not rounded: 1536 bytes leave 512, and 512 * 100 / 1024 is 50, giving
            // "1.50KB". Two padded digits keep 1.05 from reading as 1.5.
            const uint64_t hundredths = (bytes % unit.size) * 100 / unit.size;
            std::snprintf(text, sizeof text, "%llu.%02llu%s",
                          static_cast<unsigned long long>(whole),
                          static_cast<unsigned long long>(hundredths), unit.name);
            return text;
        }
    }
    std::snprintf(text, sizeof text, "%lluB", static_cast<unsigned long long>(bytes));
    return text;
}

} // namespace pm::scanrun
