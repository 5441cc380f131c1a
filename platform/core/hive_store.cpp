// Saving a hive is a read-modify-write under an exclusive lock file. While this process
// works on its tree, it keeps a journal of its changes. A save takes the lock, and if the
// file is no longer the one it read or wrote last (another process saved), it reads that file,
// replays the journal on it and brings the live tree in line with the result in place, so
// open handles stay valid. The tree is then written to a temporary file that is renamed over
// the hive: the hive is the old file or the new one, never half of each.
//
// A damaged file is loaded as far as it is sound; before it is first replaced, a hard link
// "<hive>.damaged" keeps it for inspection. A file that exists but cannot be read is never
// replaced: we could not merge with it, and writing our tree would lose it.
#include "platform/core/hive_store.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include <unistd.h>

#include "platform/core/file_util.h"
#include "platform/core/hive_text.h"
#include "platform/core/system.h"

namespace pm::reg {

namespace {

struct Change {
    enum Kind { SetValue, DeleteValue, CreateKey, DeleteKey } kind;
    std::vector<std::string> path;
    std::string name;
    Type type = Type::None;
    std::vector<uint8_t> data;
};

struct HiveState {
    std::optional<std::string> overridePath;
    bool loaded = false;
    std::string path; // the file the loaded tree came from
    std::shared_ptr<KeyNode> root;
    Result loadResult = Ok;
    bool damaged = false;                   // the file on disk is damaged: keep a copy first
    std::optional<file::Identity> identity; // unknown when the file could not be read
    bool changed = false;
    std::vector<Change> journal;
};

struct State {
    std::mutex mutex;
    HiveState hives[2];
    std::atomic<long long> lockTimeoutMs{2000};
};

// Never destroyed: keys held in static objects may still be closed during exit.
State& state() {
    static State* s = new State;
    return *s;
}

HiveState& hive(Root root) {
    return state().hives[root == Root::LocalMachine ? 0 : 1];
}

std::string defaultPath(Root root) {
    if (root == Root::LocalMachine) {
        if (const char* env = std::getenv("PAGEMINT_MACHINE_HIVE"); env && *env)
            return env;
        return sys::programFolder() + "machine.reg";
    }
    if (const char* env = std::getenv("PAGEMINT_USER_HIVE"); env && *env)
        return env;
    return sys::configFolder() + "pagemint/user.reg";
}

std::string resolvedPath(Root root) {
    HiveState& h = hive(root);
    return h.overridePath ? *h.overridePath : defaultPath(root);
}

void load(Root root, HiveState& h) {
    h.loaded = true;
    h.path = resolvedPath(root);
    h.root = std::make_shared<KeyNode>("");
    h.loadResult = Ok;
    h.damaged = false;
    h.changed = false;
    h.journal.clear();
    std::string bytes;
    file::Identity id;
    int error = file::readAll(h.path, bytes, &id);
    if (error == ENOENT) {
        h.identity = file::Identity{};
        return;
    }
    if (error != 0) {
        h.identity.reset();
        h.loadResult = InvalidData;
        return;
    }
    ParsedHive parsed = parseHive(bytes, root);
    h.root = parsed.root;
    h.identity = id;
    if (!parsed.sound) {
        h.loadResult = InvalidData;
        h.damaged = true;
    }
}

void record(Root root, Change change) {
    HiveState& h = hive(root);
    h.changed = true;
    h.journal.push_back(std::move(change));
}

std::shared_ptr<KeyNode> walk(const std::shared_ptr<KeyNode>& from,
                              const std::vector<std::string>& path, bool create) {
    std::shared_ptr<KeyNode> node = from;
    for (const auto& segment : path) {
        auto next = create ? node->addChild(segment) : node->child(segment);
        if (!next)
            return nullptr;
        node = next;
    }
    return node;
}

void replay(const std::vector<Change>& journal, const std::shared_ptr<KeyNode>& tree) {
    for (const Change& c : journal) {
        switch (c.kind) {
        case Change::SetValue:
            walk(tree, c.path, true)->setValue(c.name, c.type, c.data);
            break;
        case Change::DeleteValue:
            if (auto node = walk(tree, c.path, false))
                node->removeValue(c.name);
            break;
        case Change::CreateKey:
            walk(tree, c.path, true);
            break;
        case Change::DeleteKey:
            if (auto node = walk(tree, c.path, false))
                node->removeChild(c.name);
            break;
        }
    }
}

// Makes `live` equal to `fresh`, keeping the nodes of keys that both have.
void syncInto(KeyNode& live, KeyNode& fresh) {
    live.values = std::move(fresh.values);
    std::vector<std::shared_ptr<KeyNode>> merged;
    for (auto& f : fresh.children) {
        if (auto l = live.child(f->name)) {
            syncInto(*l, *f);
            merged.push_back(l);
        } else {
            f->parent = live.weak_from_this();
            merged.push_back(f);
        }
    }
    for (auto& l : live.children) {
        bool kept = false;
        for (auto& m : merged)
            kept = kept || m == l;
        if (!kept)
            l->markDeleted();
    }
    live.children = std::move(merged);
}

void keepDamagedCopy(const std::string& path) {
    std::string copy = path + ".damaged";
    ::unlink(copy.c_str());
    if (::link(path.c_str(), copy.c_str()) == 0)
        return;
    std::string bytes;
    if (file::readAll(path, bytes) == 0)
        file::replaceAtomically(copy, bytes, 0600);
}

} // namespace

namespace store {

std::mutex& hiveMutex() {
    return state().mutex;
}

std::shared_ptr<KeyNode> rootNode(Root root) {
    HiveState& h = hive(root);
    if (!h.loaded)
        load(root, h);
    return h.root;
}

void recordSetValue(Root root, const KeyNode& key, std::string_view name, Type type,
                    const std::vector<uint8_t>& data) {
    record(root, Change{Change::SetValue, key.segments(), std::string(name), type, data});
}

void recordDeleteValue(Root root, const KeyNode& key, std::string_view name) {
    record(root, Change{Change::DeleteValue, key.segments(), std::string(name), {}, {}});
}

void recordCreateKey(Root root, const KeyNode& key) {
    record(root, Change{Change::CreateKey, key.segments(), {}, {}, {}});
}

void recordDeleteKey(Root root, const KeyNode& parent, std::string_view name) {
    record(root, Change{Change::DeleteKey, parent.segments(), std::string(name), {}, {}});
}

Result save(Root root) {
    HiveState& h = hive(root);
    if (!h.loaded || !h.changed)
        return Ok;
    if (!file::makeFolders(file::folderOf(h.path), 0700))
        return WriteFailed;
    file::ExclusiveLock lock;
    int error =
        lock.acquire(h.path + ".lock", std::chrono::milliseconds(state().lockTimeoutMs.load()));
    if (error == EWOULDBLOCK)
        return AccessDenied;
    if (error != 0)
        return WriteFailed;

    file::Identity now;
    if (!file::identify(h.path, now))
        return WriteFailed;
    bool damagedOnDisk = h.damaged;
    if (!h.identity || !(*h.identity == now)) {
        std::string bytes;
        ParsedHive fresh;
        error = file::readAll(h.path, bytes);
        if (error == ENOENT) {
            fresh.root = std::make_shared<KeyNode>("");
        } else if (error != 0) {
            return WriteFailed;
        } else {
            fresh = parseHive(bytes, root);
        }
        damagedOnDisk = !fresh.sound && now.exists;
        replay(h.journal, fresh.root);
        syncInto(*h.root, *fresh.root);
    }

    if (damagedOnDisk)
        keepDamagedCopy(h.path);
    // Left by saves that were killed; a save under way holds the lock we hold now.
    file::removeStaleTemporaries(h.path, std::chrono::seconds(60));
    if (file::replaceAtomically(h.path, writeHive(*h.root, root), 0600) != 0)
        return WriteFailed;
    file::Identity written;
    if (file::identify(h.path, written))
        h.identity = written;
    else
        h.identity.reset();
    h.changed = false;
    h.damaged = false;
    h.journal.clear();
    return Ok;
}

} // namespace store

void setHivePath(Root root, const std::string& path) {
    std::lock_guard guard(store::hiveMutex());
    HiveState& h = hive(root);
    if (h.root)
        h.root->markDeleted();
    h = HiveState{};
    if (!path.empty())
        h.overridePath = path;
}

std::string hivePath(Root root) {
    std::lock_guard guard(store::hiveMutex());
    HiveState& h = hive(root);
    return h.loaded ? h.path : resolvedPath(root);
}

Result flush(Root root) {
    std::lock_guard guard(store::hiveMutex());
    return store::save(root);
}

void setLockTimeout(std::chrono::milliseconds timeout) {
    state().lockTimeoutMs = timeout.count();
}

Result loadResult(Root root) {
    std::lock_guard guard(store::hiveMutex());
    store::rootNode(root);
    return hive(root).loadResult;
}

} // namespace pm::reg
