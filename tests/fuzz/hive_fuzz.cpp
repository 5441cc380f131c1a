// Hive files are outside input: any bytes must load without a crash, and what a load keeps
// must survive our own writer: writing the tree and reading it back gives the same tree,
// soundly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/core/hive_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pm::reg;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (Root root : {Root::CurrentUser, Root::LocalMachine}) {
        ParsedHive first = parseHive(bytes, root);
        std::string written = writeHive(*first.root, root);
        ParsedHive second = parseHive(written, root);
        if (!second.sound || !sameTree(*first.root, *second.root))
            std::abort();
        if (writeHive(*second.root, root) != written)
            std::abort();
    }
    return 0;
}
