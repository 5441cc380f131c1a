// KARST.so loaded from the program folder, and small image helpers for its tests.
#pragma once

#include <dlfcn.h>

#include <memory>
#include <string>

#include "components/imagelib/image_record.h"
#include "pagemint/abi/tables.h"

namespace karst_test {

struct ImageFree {
    void operator()(PmImage* image) const { pm::image_free(image); }
};
using ImagePtr = std::unique_ptr<PmImage, ImageFree>;

// A library loaded by path with its table; unloaded when it goes.
class Library {
  public:
    Library(const std::string& path, const char* exportName) {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_)
            symbol_ = dlsym(handle_, exportName);
    }
    ~Library() {
        if (handle_)
            dlclose(handle_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    bool loaded() const { return symbol_ != nullptr; }
    void* symbol() const { return symbol_; }

  private:
    void* handle_ = nullptr;
    void* symbol_ = nullptr;
};

inline std::string program_file(const char* name) {
    return std::string(PM_PROGRAM_DIR) + "/" + name;
}

// KARST.so, initialised with the program's version record.
class Karst {
  public:
    Karst() : library_(program_file("KARST.so"), "KARST_GetFunctionTable") {
        if (library_.loaded()) {
            api_ = reinterpret_cast<KarstGetTableFn>(library_.symbol())();
            const PmVersion version{{1, 1, 0, 0}};
            if (api_->initialise(&version) != 0)
                api_ = nullptr;
        }
    }
    ~Karst() {
        if (api_)
            api_->shutDown();
    }
    const KarstApi* operator->() const { return api_; }
    const KarstApi* api() const { return api_; }

  private:
    Library library_;
    const KarstApi* api_ = nullptr;
};

// Detection result block released with free(), as the common library does.
struct ResultFree {
    void operator()(PmDetectResult* r) const { std::free(r); }
};
using ResultPtr = std::unique_ptr<PmDetectResult, ResultFree>;

} // namespace karst_test
