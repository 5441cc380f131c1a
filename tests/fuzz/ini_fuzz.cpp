// INI files are outside input: any bytes must parse, lookups must not crash, and a value
// written into any file must read back as written while every other section keeps its keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/core/ini_document.h"
#include "platform/core/text_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using pm::ini::Document;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Document doc = Document::parse(bytes);
    for (const auto& section : doc.sectionNames())
        for (const auto& key : doc.keyNames(section))
            doc.find(section, key);

    // The first line, cut at a separator, names the section and key to write.
    std::string_view first = bytes.substr(0, bytes.find('\n'));
    size_t bar = first.find('|');
    std::string section(first.substr(0, bar == std::string_view::npos ? 0 : bar));
    std::string key(bar == std::string_view::npos ? "key" : first.substr(bar + 1));
    if (section.find_first_of("[]\r") != std::string::npos)
        return 0; // a name that cannot be a header of its own
    // The writer trims names and compares them without case, as a reader does.
    std::string others =
        pm::text::equalsNoCase(pm::text::trim(section), "Other") ? "Other2" : "Other";
    const auto before = doc.keyNames(others);
    if (!doc.set(section, key, "value"))
        return 0;
    Document again = Document::parse(doc.text());
    if (again.find(section, key) != std::optional<std::string>("value"))
        std::abort();
    if (again.keyNames(others) != before)
        std::abort();
    return 0;
}
