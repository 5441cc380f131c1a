// The table as the program gets it: ImageLib.so loaded by path from the program folder.
#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "tests/components/imagelib/fixture.h"

namespace pm::test {

const ImageLibApi& il() {
    static const ImageLibApi* table = [] {
        const std::string path = std::string(PM_PROGRAM_DIR) + "/ImageLib.so";
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            throw std::runtime_error(std::string("cannot load ") + path + ": " + ::dlerror());
        auto get = reinterpret_cast<ImageLibGetTableFn>(::dlsym(library, "IL_GetFunctionTable"));
        const PmVersion version{{2, 1, 0, 1}};
        if (!get || !get() || get()->initialise(&version) != 0)
            throw std::runtime_error("ImageLib.so has no usable table");
        return get();
    }();
    return *table;
}

} // namespace pm::test
