// The in-memory form of a hive: a tree of keys with typed values, both kept in creation order.
// Callers hold the registry mutex; the tree itself does no locking.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/registry.h"

namespace pm::reg {

struct Value {
    std::string name; // "" is the key's default value
    Type type = Type::None;
    std::vector<uint8_t> data;
    bool operator==(const Value&) const = default;
};

class KeyNode : public std::enable_shared_from_this<KeyNode> {
  public:
    explicit KeyNode(std::string name) : name(std::move(name)) {}

    std::string name;              // as created
    std::weak_ptr<KeyNode> parent; // weak: a handle may outlive a deleted parent
    std::vector<std::shared_ptr<KeyNode>> children;
    std::vector<Value> values;
    bool deleted = false; // removed from its tree while a handle held it

    std::shared_ptr<KeyNode> child(std::string_view name) const;
    std::shared_ptr<KeyNode> addChild(std::string_view name); // existing one if present
    bool removeChild(std::string_view name);                  // marks the subtree deleted

    const Value* value(std::string_view name) const;
    void setValue(std::string_view name, Type type, std::vector<uint8_t> data);
    bool removeValue(std::string_view name);

    // Names from the root down to this key (empty for the root).
    std::vector<std::string> segments() const;

    void markDeleted();
};

// Splits a key path at backslashes; empty segments are skipped.
std::vector<std::string_view> splitKeyPath(std::string_view path);

// Key and value names must fit on one line of a hive file.
bool validName(std::string_view name);

// Same names, values and order throughout (names compared without case).
bool sameTree(const KeyNode& a, const KeyNode& b);

} // namespace pm::reg
