// Scripted answers and the records of what was shown (see testing.h), shared by the message
// boxes, the shell dialogs and the menus.
#pragma once

#include <deque>
#include <mutex>

#include "platform/ui/testing.h"

namespace pm::ui::detail {

struct ScriptState {
    std::mutex mutex;
    bool on = false;
    std::deque<int> boxAnswers;
    std::deque<std::vector<std::string>> folderAnswers;
    std::deque<std::optional<std::string>> fileAnswers;
    std::deque<uint32_t> menuChoices;
    std::vector<testing::MessageBoxRecord> boxes;
    std::vector<testing::FolderBrowserRecord> folders;
    std::vector<testing::FileDialogRecord> files;
    std::vector<testing::MenuRecord> menus;
    int beeps = 0;

    static ScriptState& get() {
        static ScriptState state;
        return state;
    }
};

} // namespace pm::ui::detail
