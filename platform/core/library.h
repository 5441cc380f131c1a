// A shared library loaded by path. Symbols are resolved at load (a library with unresolved
// symbols fails to load rather than failing later) and kept local to it, so two components
// cannot see each other's symbols.
#pragma once

#include <string>

namespace pm {

class LoadedLibrary {
  public:
    LoadedLibrary() = default;
    ~LoadedLibrary() { unload(); }
    LoadedLibrary(LoadedLibrary&& other) noexcept;
    LoadedLibrary& operator=(LoadedLibrary&& other) noexcept;
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // Unloads what was loaded, then loads `path`. The path is used as given: a name without
    // '/' is searched the system's way, so callers pass full paths.
    bool load(const std::string& path);
    // The address of an export, or null (error() then says why).
    void* symbol(const char* name);
    template <class Function> Function function(const char* name) {
        return reinterpret_cast<Function>(symbol(name));
    }
    void unload(); // nothing when not loaded

    bool loaded() const { return handle_ != nullptr; }
    explicit operator bool() const { return loaded(); }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; } // of the last failed call

  private:
    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
};

} // namespace pm
