// Where the tray window finds an ABBYY program: FineReader's "App Paths" entry first (its
// folder with "FineOCR.EXE", version 7.0 told apart), else Sprint's default value.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/core/registry.h"
#include "shell/abbyy_detection.h"

using namespace pm;
namespace fs = std::filesystem;

namespace {

// Builds a machine hive and a FineReader folder in a temporary place and asks `DetectAbbyy` what
// it finds there. `MachineHive` points the registry at its own file for as long as it lives, so it
// must exist before a key is written or the detection runs. The tests add the "App Paths" entries
// of the two programs and compare the path and the version flag.
constexpr const char* kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

struct MachineHive {
    fs::path folder;
    explicit MachineHive(const std::string& name) {
        // The process id keeps test runs that go on at the same time apart.
        folder = fs::path(testing::TempDir()) / ("abbyy-" + name + "-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "FineReader");
        reg::setHivePath(reg::Root::LocalMachine, (folder / "machine.reg").string());
    }
    // The hive path is global, so it is set back before the folder goes; later tests must not read
    // from this one.
    ~MachineHive() {
        reg::setHivePath(reg::Root::LocalMachine, "");
        fs::remove_all(folder);
    }
    reg::Key key(const char* program) {
        return reg::Key::create(reg::Root::LocalMachine, std::string(kAppPaths) + program);
    }
};

} // namespace

TEST(AbbyyDetection, FineReaderFolderAndItsVersion) {
    for (const char* version : {"7.0.1.2", "8.0.0.1", ""}) {
        SCOPED_TRACE(version);
        MachineHive hive("fr");
        const std::string engine = (hive.folder / "FineReader" / "FineOCR.EXE").string();
        std::ofstream(engine) << "engine";
        // The version is given in a text file beside the engine. The third round writes none, and
        // the engine is still found there.
        if (*version)
            std::ofstream(engine + ".version") << "FileVersion=" << version << "\n";
        setenv("PM_TEST_ABBYY", hive.folder.c_str(), 1);
        // The expandable kind is expanded; the text after the last slash is replaced.
        hive.key("FineReader.exe")
            .writeString("Path", "%PM_TEST_ABBYY%/FineReader/FineReader.exe",
                         reg::Type::ExpandString);
        // Sprint is registered as well, so finding the engine shows that FineReader comes first.
        hive.key("Sprint.exe").writeString("", "/opt/sprint/Sprint.exe");
        const shell::AbbyyInstallation found = shell::DetectAbbyy();
        EXPECT_EQ(found.programPath, engine);
        EXPECT_EQ(found.fineReader7Present, std::string(version) == "7.0.1.2");
    }
}

TEST(AbbyyDetection, SprintWhenFineReaderIsNotRegistered) {
    MachineHive hive("sprint");
    // With neither program registered the path is empty.
    EXPECT_EQ(shell::DetectAbbyy().programPath, "");
    hive.key("Sprint.exe").writeString("", "/opt/sprint/Sprint.exe");
    const shell::AbbyyInstallation found = shell::DetectAbbyy();
    EXPECT_EQ(found.programPath, "/opt/sprint/Sprint.exe");
    EXPECT_FALSE(found.fineReader7Present);
}
