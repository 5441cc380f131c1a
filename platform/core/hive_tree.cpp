/*
 * Holds the operations on the key tree. Children and values are found by a linear scan that
 * ignores case, and new ones go at the end, which keeps creation order. A key owns its children,
 * while each child points back weakly, and segments() climbs those links to build a path. Removing
 * a key marks its whole subtree, so a handle that still holds one of its nodes can tell.
 */
#include "platform/core/hive_tree.h"

#include <algorithm>

#include "platform/core/text_util.h"

namespace pm::reg {

using text::equalsNoCase;

std::shared_ptr<KeyNode> KeyNode::child(std::string_view childName) const {
    for (const auto& c : children)
        if (equalsNoCase(c->name, childName))
            return c;
    return nullptr;
}

std::shared_ptr<KeyNode> KeyNode::addChild(std::string_view childName) {
    if (auto existing = child(childName))
        return existing;
    auto node = std::make_shared<KeyNode>(std::string(childName));
    // weak_from_this() is empty unless a shared_ptr owns this node, and segments() would then take
    // the child for a root.
    node->parent = weak_from_this();
    children.push_back(node);
    return node;
}

bool KeyNode::removeChild(std::string_view childName) {
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (equalsNoCase((*it)->name, childName)) {
            (*it)->markDeleted();
            // Marked before this, as erasing drops the tree's reference and may destroy the node.
            children.erase(it);
            return true;
        }
    }
    return false;
}

// The pointer goes into the values vector, so setValue() or removeValue() can leave it dangling.
const Value* KeyNode::value(std::string_view valueName) const {
    for (const auto& v : values)
        if (equalsNoCase(v.name, valueName))
            return &v;
    return nullptr;
}

void KeyNode::setValue(std::string_view valueName, Type type, std::vector<uint8_t> data) {
    for (auto& v : values) {
        if (equalsNoCase(v.name, valueName)) {
            // Overwriting in place keeps the value's position and the spelling it was created
            // with.
            v.type = type;
            v.data = std::move(data);
            return;
        }
    }
    values.push_back(Value{std::string(valueName), type, std::move(data)});
}

bool KeyNode::removeValue(std::string_view valueName) {
    auto it = std::find_if(values.begin(), values.end(),
                           [&](const Value& v) { return equalsNoCase(v.name, valueName); });
    if (it == values.end())
        return false;
    values.erase(it);
    return true;
}

std::vector<std::string> KeyNode::segments() const {
    std::vector<std::string> out;
    std::shared_ptr<const KeyNode> node = shared_from_this();
    // The node without a living parent is the root, and its own name is left out.
    while (auto up = node->parent.lock()) {
        out.push_back(node->name);
        node = up;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

void KeyNode::markDeleted() {
    deleted = true;
    for (auto& c : children)
        c->markDeleted();
}

std::vector<std::string_view> splitKeyPath(std::string_view path) {
    std::vector<std::string_view> out;
    size_t start = 0;
    // With <= a trailing backslash is handled too: for "a\b\" the last round starts at 4, the
    // size, finds an empty segment and ends. The results are views into `path`.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool validName(std::string_view name) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and be
    // refused.
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

bool sameTree(const KeyNode& a, const KeyNode& b) {
    // Equal counts are checked first because the loops below index both trees by the counts of
    // `a`.
    if (!equalsNoCase(a.name, b.name) || a.values.size() != b.values.size() ||
        a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.values.size(); ++i) {
        const Value& x = a.values[i];
        const Value& y = b.values[i];
        if (!equalsNoCase(x.name, y.name) || x.type != y.type || x.data != y.data)
            return false;
    }
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!sameTree(*a.children[i], *b.children[i]))
            return false;
    return true;
}

} // namespace pm::reg
