/*
 * Implements registry keys as handles onto shared in-memory nodes, with one process-wide mutex
 * held while nodes are read or changed. A call on an open key locks first, then asks usable()
 * whether its node still counts, then works on the node. Each change is made in the tree and also
 * recorded with the store, and marks the handle dirty. Closing a dirty handle flushes its root,
 * unless a SaveBatch for that root is alive, in which case the last batch to end does it.
 */
#include "platform/core/registry.h"

#include <atomic>
#include <cstring>

#include "platform/core/hive_store.h"
#include "platform/core/hive_tree.h"

// Owns the Key it wraps, so destroying one that still holds a node closes that key and may save.
struct pm_reg_key {
    pm::reg::Key key;
};

namespace pm::reg {

namespace {

using Lock = std::lock_guard<std::mutex>;

void setResult(Result* out, Result r) {
    if (out)
        *out = r;
}

// The text of a String value: up to its first terminator, which a writer may have left out.
std::string_view textOf(const Value& v) {
    // The view points into the value's own bytes, so use or copy it before the hive mutex is
    // released. The bytes 'a', 'b', 0, 'c' give "ab".
    const char* p = reinterpret_cast<const char*>(v.data.data());
    size_t n = 0;
    while (n < v.data.size() && p[n] != 0)
        ++n;
    return std::string_view(p, n);
}

// Number of live batches per root, index 0 for the machine root and 1 for the user root. Atomic
// because batches and close() touch it without the hive mutex.
std::atomic<int> batches[2];

std::atomic<int>& batchCount(Root root) {
    return batches[root == Root::LocalMachine ? 0 : 1];
}

} // namespace

SaveBatch::SaveBatch(Root root) : root_(root) {
    ++batchCount(root_);
}

// The result of the save is dropped here; call commit() to learn whether it worked.
SaveBatch::~SaveBatch() {
    commit();
}

Result SaveBatch::commit() {
    if (!open_)
        return Ok;
    // Cleared before counting down, so the destructor after an explicit commit() neither
    // decrements again nor saves twice.
    open_ = false;
    // With two batches open the first to end takes the count from 2 to 1 and returns Ok with
    // nothing saved yet; the second reaches 0 and flushes.
    if (--batchCount(root_) > 0)
        return Ok;
    return flush(root_);
}

Key::Key(Root root, std::shared_ptr<KeyNode> node, Access access)
    : root_(root), node_(std::move(node)), access_(access) {}

Key::~Key() {
    close();
}

Key::Key(Key&& other) noexcept
    : root_(other.root_), node_(std::move(other.node_)), access_(other.access_),
      dirty_(other.dirty_) {
    // The duty to save moves with the node, so only one of the two handles flushes.
    other.dirty_ = false;
}

Key& Key::operator=(Key&& other) noexcept {
    if (this != &other) {
        // The key held so far is closed first, which may save its root. That takes the hive mutex,
        // so never assign to an open key while holding it.
        close();
        root_ = other.root_;
        node_ = std::move(other.node_);
        access_ = other.access_;
        dirty_ = other.dirty_;
        other.dirty_ = false;
    }
    return *this;
}

void Key::close() {
    // Empty and moved-from keys leave before locking. Helpers that run with the mutex held rely on
    // this when their temporary keys are destroyed, as std::mutex cannot be locked twice by one
    // thread.
    if (!node_)
        return;
    bool save = dirty_;
    {
        // The inner scope drops the node under the mutex, since this may be its last reference,
        // and releases the mutex before flush() is called.
        Lock lock(store::hiveMutex());
        node_.reset();
    }
    dirty_ = false;
    if (save && batchCount(root_) == 0)
        flush(root_);
}

pm_reg_key* Key::release() {
    if (!node_)
        return nullptr;
    // Leaves this key empty; the caller owns the new handle, which carries any pending save with
    // it until adopt() takes it back.
    return new pm_reg_key{std::move(*this)};
}

Key Key::adopt(pm_reg_key* handle) {
    if (!handle)
        return Key();
    Key key = std::move(handle->key);
    delete handle;
    return key;
}

// Call with the hive mutex held. The null test must come first because the deleted flag lives in
// the node.
Result Key::usable() const {
    if (!node_)
        return InvalidHandle;
    return node_->deleted ? KeyDeleted : Ok;
}

std::string Key::path() const {
    Lock lock(store::hiveMutex());
    if (!node_)
        return "";
    std::string out;
    for (const auto& segment : node_->segments()) {
        if (!out.empty())
            out += '\\';
        out += segment;
    }
    return out;
}

// Opening and creating -----------------------------------------------------------------------

Key Key::openFrom(Root root, std::shared_ptr<KeyNode> node, std::string_view path, Access access,
                  Result* result) {
    // Expects the hive mutex to be held. A path without segments skips the loop and gives a key on
    // the starting node itself.
    for (auto segment : splitKeyPath(path)) {
        node = node->child(segment);
        if (!node) {
            setResult(result, NotFound);
            return Key();
        }
    }
    setResult(result, Ok);
    return Key(root, std::move(node), access);
}

Key Key::createFrom(Root root, std::shared_ptr<KeyNode> node, std::string_view path, Access access,
                    Result* result, bool* created) {
    bool madeLast = false;
    auto segments = splitKeyPath(path);
    // All names are checked before anything is created, so a bad last segment does not leave the
    // earlier ones behind as new keys.
    for (auto segment : segments) {
        if (!validName(segment)) {
            setResult(result, InvalidParameter);
            return Key();
        }
    }
    bool madeAny = false;
    for (auto segment : segments) {
        auto next = node->child(segment);
        // Overwritten on each round, so it ends up describing the last segment only, while madeAny
        // remembers a creation at any level. A path without segments reports false.
        madeLast = !next;
        if (!next) {
            next = node->addChild(segment);
            store::recordCreateKey(root, *next);
            madeAny = true;
        }
        node = next;
    }
    if (created)
        *created = madeLast;
    setResult(result, Ok);
    Key key(root, std::move(node), access);
    key.dirty_ = madeAny; // closing it saves the new keys
    return key;
}

Key Key::open(Root root, std::string_view path, Access access, Result* result) {
    Lock lock(store::hiveMutex());
    return openFrom(root, store::rootNode(root), path, access, result);
}

Key Key::openSubKey(std::string_view path, Access access, Result* result) const {
    Lock lock(store::hiveMutex());
    if (Result r = usable(); r != Ok) {
        setResult(result, r);
        return Key();
    }
    return openFrom(root_, node_, path, access, result);
}

Key Key::create(Root root, std::string_view path, Access access, Result* result, bool* created) {
    Lock lock(store::hiveMutex());
    return createFrom(root, store::rootNode(root), path, access, result, created);
}

Key Key::createSubKey(std::string_view path, Access access, Result* result, bool* created) const {
    Lock lock(store::hiveMutex());
    Result r = usable();
    // Write access is required even when every segment already exists.
    if (r == Ok && !writable())
        r = AccessDenied;
    if (r != Ok) {
        setResult(result, r);
        return Key();
    }
    return createFrom(root_, node_, path, access, result, created);
}

// Values -------------------------------------------------------------------------------------

Result Key::queryValue(std::string_view name, Type* type, void* data, uint32_t* size) const {
    Lock lock(store::hiveMutex());
    if (Result r = usable(); r != Ok)
        return r;
    if (data && !size)
        return InvalidParameter;
    const Value* v = node_->value(name);
    if (!v)
        return NotFound;
    if (type)
        *type = v->type;
    uint32_t needed = uint32_t(v->data.size());
    // A size query: the type is already filled in, and with size null as well the call just tests
    // that the value exists.
    if (!data) {
        if (size)
            *size = needed;
        return Ok;
    }
    // For a 10-byte value and a 4-byte buffer, *size becomes 10 and no data is copied.
    if (*size < needed) {
        *size = needed;
        return MoreData;
    }
    if (needed)
        std::memcpy(data, v->data.data(), needed);
    *size = needed;
    return Ok;
}

Result Key::setValue(std::string_view name, Type type, const void* data, uint32_t size) {
    Lock lock(store::hiveMutex());
    if (Result r = usable(); r != Ok)
        return r;
    if (!writable())
        return AccessDenied;
    if (!validName(name) || (!data && size > 0))
        return InvalidParameter;
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> copy(bytes, bytes + size);
    // Recorded before the next line, which moves the bytes out of the copy.
    store::recordSetValue(root_, *node_, name, type, copy);
    node_->setValue(name, type, std::move(copy));
    dirty_ = true;
    return Ok;
}

Result Key::deleteValue(std::string_view name) {
    Lock lock(store::hiveMutex());
    if (Result r = usable(); r != Ok)
        return r;
    if (!writable())
        return AccessDenied;
    // Removal comes first here, so a missing value is neither recorded nor makes the key dirty.
    if (!node_->removeValue(name))
        return NotFound;
    store::recordDeleteValue(root_, *node_, name);
    dirty_ = true;
    return Ok;
}

Result Key::deleteSubKey(std::string_view name) {
    Lock lock(store::hiveMutex());
    if (Result r = usable(); r != Ok)
        return r;
    if (!writable())
        return AccessDenied;
    auto segments = splitKeyPath(name);
    // Without this check an empty path would leave no last segment to name the subkey being
    // deleted.
    if (segments.empty())
        return InvalidParameter;
    std::shared_ptr<KeyNode> parent = node_;
    // Walks to the parent of the last segment: for "a\b\c" it stops at b, and c is then removed
    // from b.
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        parent = parent->child(segments[i]);
        if (!parent)
            return NotFound;
    }
    if (!parent->removeChild(segments.back()))
        return NotFound;
    store::recordDeleteKey(root_, *parent, segments.back());
    dirty_ = true;
    return Ok;
}

Result Key::readDword(std::string_view name, uint32_t& out) const {
    Lock lock(store::hiveMutex());
    if (Result r = usable(); r != Ok)
        return r;
    const Value* v = node_->value(name);
    if (!v)
        return NotFound;
    if (v->type != Type::Dword || v->data.size() != 4)
        return InvalidData;
    // Assembled from the lowest byte up, whatever the machine's byte order: 78 56 34 12 gives
    // 0x12345678. The casts keep the shifts unsigned.
    out = v->data[0] | (uint32_t(v->data[1]) << 8) | (uint32_t(v->data[2]) << 16) |
          (uint32_t(v->data[3]) << 24);
    return Ok;
}

Result Key::readString(std::string_view name, char* buffer, uint32_t size) const {
    Lock lock(store::hiveMutex());
    if (Result r = usable(); r != Ok)
        return r;
    if (!buffer && size > 0)
        return InvalidParameter;
    const Value* v = node_->value(name);
    if (!v)
        return NotFound;
    if (v->type != Type::String && v->type != Type::ExpandString)
        return InvalidData;
    std::string_view text = textOf(*v);
    // The extra byte is the terminator, so "abc" needs a size of 4. A null buffer of size 0 also
    // ends here, before anything is written to it.
    if (text.size() + 1 > size) {
        if (size > 0)
            buffer[0] = 0;
        return MoreData;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    return Ok;
}

std::optional<std::string> Key::readString(std::string_view name, uint32_t maxBytes) const {
    Lock lock(store::hiveMutex());
    if (usable() != Ok)
        return std::nullopt;
    const Value* v = node_->value(name);
    if (!v || (v->type != Type::String && v->type != Type::ExpandString))
        return std::nullopt;
    std::string_view text = textOf(*v);
    if (text.size() + 1 > maxBytes)
        return std::nullopt;
    // Copies the text while the lock is still held, because the view refers to the node's data.
    return std::string(text);
}

Result Key::writeDword(std::string_view name, uint32_t value) {
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                        uint8_t(value >> 24)};
    // No lock is taken here, since setValue() takes it and also does the access and name checks.
    return setValue(name, Type::Dword, bytes, 4);
}

Result Key::writeString(std::string_view name, std::string_view text, Type type) {
    std::string data(text);
    // The terminator is part of the stored data, so "hi" is kept as 3 bytes.
    data.push_back('\0');
    return setValue(name, type, data.data(), uint32_t(data.size()));
}

// Enumeration --------------------------------------------------------------------------------

Result Key::enumSubKey(uint32_t index, std::string& name) const {
    Lock lock(store::hiveMutex());
    if (Result r = usable(); r != Ok)
        return r;
    // The lock covers a single call, so another thread may change the list between two calls. End
    // a loop on NoMoreItems rather than on an earlier subKeyCount().
    if (index >= node_->children.size())
        return NoMoreItems;
    name = node_->children[index]->name;
    return Ok;
}

Result Key::enumValue(uint32_t index, std::string& name, Type* type,
                      std::vector<uint8_t>* data) const {
    Lock lock(store::hiveMutex());
    if (Result r = usable(); r != Ok)
        return r;
    if (index >= node_->values.size())
        return NoMoreItems;
    const Value& v = node_->values[index];
    name = v.name;
    if (type)
        *type = v.type;
    if (data)
        *data = v.data;
    return Ok;
}

uint32_t Key::subKeyCount() const {
    Lock lock(store::hiveMutex());
    // An empty or deleted key counts as having none, so 0 does not prove that the key is usable.
    return usable() == Ok ? uint32_t(node_->children.size()) : 0;
}

uint32_t Key::valueCount() const {
    Lock lock(store::hiveMutex());
    return usable() == Ok ? uint32_t(node_->values.size()) : 0;
}

} // namespace pm::reg
