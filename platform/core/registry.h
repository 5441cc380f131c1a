// The settings registry: two roots, each kept in one hive file in the .reg text format.
//
// Keys have case-insensitive names and keep their subkeys in creation order; values are typed.
// The results are the Windows registry's error numbers, so callers keep their familiar checks.
// A hive is read when a root is first used and written back atomically (temporary file, fsync,
// rename, under an exclusive lock file) whenever a key that was opened for writing and changed
// something is closed, and by flush(). Thread-safe: one mutex per process guards all hives.
//
// Another process may save the same hive meanwhile: a save re-reads a file that changed since
// it was read, applies this process's changes on top (the later writer wins value by value)
// and writes the result, so neither writer's changes are lost. What another process saved
// is seen here from the next save on.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
struct pm_reg_key; // an open Key handed through a C table slot
}

namespace pm::reg {

enum class Root { LocalMachine, CurrentUser };

enum class Type : uint32_t {
    None = 0,
    String = 1,       // REG_SZ: stored with its terminator
    ExpandString = 2, // REG_EXPAND_SZ
    Binary = 3,
    Dword = 4,
    MultiString = 7,
};

enum Result : int32_t {
    Ok = 0,
    NotFound = 2,     // ERROR_FILE_NOT_FOUND: no such key or value
    AccessDenied = 5, // key opened for reading only, or the hive is locked by another writer
    InvalidHandle = 6,
    InvalidData = 13,      // a typed read of a value of another type or size
    InvalidParameter = 87, // a name with control characters, data null with a size
    KeyDeleted = 1018, // the key was deleted (or its hive was dropped) while this handle was open
    MoreData = 234,    // the buffer is too small; *size holds the size needed
    NoMoreItems = 259, // enumeration past the end
    WriteFailed = 29,  // the hive file could not be written
};

enum class Access { Read, ReadWrite };

class KeyNode; // internal

// An open key. Move-only; closing (or destruction) saves the hive if this handle changed it.
class Key {
  public:
    Key() = default;
    ~Key();
    Key(Key&& other) noexcept;
    Key& operator=(Key&& other) noexcept;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // Opens an existing key; path segments are separated by backslashes; "" is the root.
    static Key open(Root root, std::string_view path, Access access, Result* result = nullptr);
    Key openSubKey(std::string_view path, Access access, Result* result = nullptr) const;
    // Opens or creates every missing segment. *created tells whether the last segment was new.
    static Key create(Root root, std::string_view path, Access access = Access::ReadWrite,
                      Result* result = nullptr, bool* created = nullptr);
    Key createSubKey(std::string_view path, Access access = Access::ReadWrite,
                     Result* result = nullptr, bool* created = nullptr) const;

    explicit operator bool() const { return node_ != nullptr; }
    bool writable() const { return access_ == Access::ReadWrite; }
    Root root() const { return root_; }
    std::string path() const; // full path from the root, as created

    // Windows semantics: with data null only *size is set; a too-small buffer gives MoreData
    // and the needed *size. "" names the key's default value.
    Result queryValue(std::string_view name, Type* type, void* data, uint32_t* size) const;
    Result setValue(std::string_view name, Type type, const void* data, uint32_t size);
    Result deleteValue(std::string_view name);
    Result deleteSubKey(std::string_view name); // with everything under it

    // Typed helpers. readDword wants a 4-byte Dword; readString copies a String or
    // ExpandString into `buffer` of `size` bytes (terminator included): a longer text gives
    // MoreData and leaves the buffer holding the empty text.
    Result readDword(std::string_view name, uint32_t& out) const;
    Result readString(std::string_view name, char* buffer, uint32_t size) const;
    std::optional<std::string> readString(std::string_view name, uint32_t maxBytes) const;
    Result writeDword(std::string_view name, uint32_t value);
    Result writeString(std::string_view name, std::string_view text, Type type = Type::String);

    // Enumeration in creation order.
    Result enumSubKey(uint32_t index, std::string& name) const;
    Result enumValue(uint32_t index, std::string& name, Type* type = nullptr,
                     std::vector<uint8_t>* data = nullptr) const;
    uint32_t subKeyCount() const;
    uint32_t valueCount() const;

    void close();

    // Hands the key over as an opaque handle (null for an empty key); adopt() takes it back.
    pm_reg_key* release();
    static Key adopt(pm_reg_key* handle);

  private:
    Key(Root root, std::shared_ptr<KeyNode> node, Access access);
    static Key openFrom(Root root, std::shared_ptr<KeyNode> node, std::string_view path,
                        Access access, Result* result);
    static Key createFrom(Root root, std::shared_ptr<KeyNode> node, std::string_view path,
                          Access access, Result* result, bool* created);
    Result usable() const; // Ok, InvalidHandle or KeyDeleted; hive mutex held
    Root root_ = Root::CurrentUser;
    std::shared_ptr<KeyNode> node_;
    Access access_ = Access::Read;
    bool dirty_ = false;
};

// Where each root's hive file lives. Defaults: the machine hive is "machine.reg" in the
// program folder (PAGEMINT_MACHINE_HIVE overrides), the user hive
// $XDG_CONFIG_HOME/pagemint/user.reg (PAGEMINT_USER_HIVE overrides). Setting a path drops
// what was loaded for that root, so tests can point a root at a fresh file; "" goes back to
// the default. Keys still open on the dropped tree answer KeyDeleted.
void setHivePath(Root root, const std::string& path);
std::string hivePath(Root root);
// Writes a root's hive now if it changed. Returns Ok, WriteFailed (nothing was changed on
// disk), or AccessDenied when another writer held the lock too long; the changes stay pending
// for the next save either way.
Result flush(Root root);
// Holds back the saves that closing changed keys of `root` makes, while any batch of that root
// lives; commit() (or the end of the last batch) then saves once, so everything changed in
// between reaches the file in one atomic write or not at all.
class SaveBatch {
  public:
    explicit SaveBatch(Root root);
    ~SaveBatch();
    SaveBatch(const SaveBatch&) = delete;
    SaveBatch& operator=(const SaveBatch&) = delete;
    Result commit(); // ends the batch early and saves

  private:
    Root root_;
    bool open_ = true;
};
// How long a save waits for another process's save to finish (default 2 seconds).
void setLockTimeout(std::chrono::milliseconds timeout);
// Result of the last load of a root: Ok, or InvalidData when the file was damaged (what was
// sound was loaded; the rest is missing) or unreadable. A damaged file is kept beside the hive
// as "<hive>.damaged" when the first save replaces it; an unreadable file is never replaced.
Result loadResult(Root root);

} // namespace pm::reg
