#include "platform/core/library.h"

#include <utility>

#include <dlfcn.h>

namespace pm {

namespace {

// Under AddressSanitizer an unloaded library stays mapped: its globals keep what they point
// to, so the leak check at exit neither blames blocks they held nor loses the names in its
// reports. Elsewhere an unload gives the memory back.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kKeepMapped = RTLD_NODELETE;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kKeepMapped = RTLD_NODELETE;
#else
constexpr int kKeepMapped = 0;
#endif
#else
constexpr int kKeepMapped = 0;
#endif

} // namespace

LoadedLibrary::LoadedLibrary(LoadedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)),
      error_(std::move(other.error_)) {}

LoadedLibrary& LoadedLibrary::operator=(LoadedLibrary&& other) noexcept {
    if (this != &other) {
        unload();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool LoadedLibrary::load(const std::string& path) {
    unload();
    error_.clear();
    path_ = path;
    if (path.empty()) {
        error_ = "no library path";
        return false;
    }
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | kKeepMapped);
    if (!handle_) {
        const char* message = ::dlerror();
        error_ = message ? message : "cannot load " + path;
        return false;
    }
    return true;
}

void* LoadedLibrary::symbol(const char* name) {
    if (!handle_) {
        error_ = "library not loaded";
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(handle_, name);
    if (!address) {
        const char* message = ::dlerror();
        error_ = message ? message : std::string("no export ") + name;
    }
    return address;
}

void LoadedLibrary::unload() {
    if (handle_) {
        ::dlclose(handle_);
        handle_ = nullptr;
    }
}

} // namespace pm
