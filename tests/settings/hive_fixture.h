// A private home for one test: HOME and XDG_CONFIG_HOME point into a fresh temporary folder,
// XDG_CACHE_HOME into one kept for the test binary, and both registry roots use hive files there.
// The user hive can be written from .reg text before the settings root is opened.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/core/registry.h"
#include "settings/settings_root.h"

namespace pm::test {

inline constexpr const char* kRootPath = "Software\\Tessary Corp\\Book Scanner";

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The cache folder outlives single tests: the platform makes the scan working folder in it
// once per process, so it stays for the whole test binary and goes at exit.
inline const std::filesystem::path& ProcessCacheFolder() {
    struct Folder {
        std::filesystem::path path;
        Folder() {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "pm-cache-XXXXXX").string();
            if (::mkdtemp(pattern.data()))
                path = pattern;
        }
        ~Folder() {
            std::error_code ignored;
            if (!path.empty())
                std::filesystem::remove_all(path, ignored);
        }
    };
    static Folder folder;
    return folder.path;
}

class HiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pm-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        std::filesystem::create_directories(home_ / ".config");
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", ProcessCacheFolder().c_str(), 1);
        reg::setHivePath(reg::Root::LocalMachine, (home_ / "machine.reg").string());
        reg::setHivePath(reg::Root::CurrentUser, (home_ / "user.reg").string());
    }

    void TearDown() override {
        root_.close();
        reg::setHivePath(reg::Root::CurrentUser, (home_ / "unused-user.reg").string());
        reg::setHivePath(reg::Root::LocalMachine, (home_ / "unused-machine.reg").string());
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    // Writes the user hive: `body` holds sections relative to the settings root, written as
    // "[\\sub\\key]" ("[]" is the root itself).
    void WriteUserHive(const std::string& body) {
        std::string text = "REGEDIT4\n\n";
        std::istringstream lines(body);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.starts_with("[")) {
                const std::string inner = line.substr(1, line.find(']') - 1);
                line = std::string("[HKEY_CURRENT_USER\\") + kRootPath + inner + "]";
            }
            text += line + "\n";
        }
        WriteFile(userHive(), text);
        reg::setHivePath(reg::Root::CurrentUser, userHive().string()); // drop what was loaded
    }

    // Opens the settings root (user root and product key) over the user hive.
    SettingsRoot& OpenRoot() {
        EXPECT_TRUE(root_.open(kRootPath));
        return root_;
    }

    // Reloads the user hive from its file, as the next process would see it.
    void Reload() {
        root_.close();
        reg::setHivePath(reg::Root::CurrentUser, userHive().string());
    }

    std::filesystem::path userHive() const { return home_ / "user.reg"; }
    const std::filesystem::path& home() const { return home_; }

    SettingsRoot root_;
    std::filesystem::path home_;
};

} // namespace pm::test
