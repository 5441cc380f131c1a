// The per-process state of the two hives: where each file is, the loaded tree, the changes
// not yet saved, and the load and save rules. Every function here expects the caller to hold
// hiveMutex().
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/hive_tree.h"

namespace pm::reg::store {

std::mutex& hiveMutex();

// The root key of a hive, loading its file on first use.
std::shared_ptr<KeyNode> rootNode(Root root);

// Changes made to a loaded tree, remembered so that a save can apply them again on top of a
// file that another process saved meanwhile.
void recordSetValue(Root root, const KeyNode& key, std::string_view name, Type type,
                    const std::vector<uint8_t>& data);
void recordDeleteValue(Root root, const KeyNode& key, std::string_view name);
void recordCreateKey(Root root, const KeyNode& key);
void recordDeleteKey(Root root, const KeyNode& parent, std::string_view name);

Result save(Root root);

} // namespace pm::reg::store
