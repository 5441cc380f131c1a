// Hive files: the registry's text export format read and written as our storage.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/hive_tree.h"

namespace pm::reg {

const char* rootName(Root root); // "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"

struct ParsedHive {
    std::shared_ptr<KeyNode> root;
    bool sound = true; // false: something was damaged and left out
};

// Reads a hive file's bytes. Never fails: what cannot be read is left out and `sound` cleared.
ParsedHive parseHive(std::string_view fileBytes, Root root);

// The file text for a tree; parseHive() of it gives the same tree back, soundly.
std::string writeHive(const KeyNode& tree, Root root);

} // namespace pm::reg
