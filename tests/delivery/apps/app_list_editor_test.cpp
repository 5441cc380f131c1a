// The application list editor as a user drives it from the Scan panel: programs added from
// desktop entries through the file dialog, the five-slot limit, a rename with a character no
// file name may hold, a removal, and the Scan job's target repaired when the editor closes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "scanrun/window/main_window_state.h"
#include "settings/settings_root.h"
#include "window_harness.h"

using namespace pm;
using namespace pm::scanrun;
using namespace pm::ui;
using namespace pm::windowtest;
namespace uit = pm::ui::testing;
namespace fs = std::filesystem;

namespace {

constexpr int kAppList = 1307, kAdd = 1308, kRemove = 4065, kRename = 4060;
constexpr int kNameEdit = 4063, kRenameOk = 4064;

// The top-level window holding control `id` (the editor or its rename dialog).
Hwnd DialogWith(int id) {
    for (Hwnd w : topLevelWindows())
        if (getDlgItem(w, id))
            return w;
    return {};
}

std::string ScanValue(const std::string& name) {
    reg::Key key = TheSettingsRoot().productKey().openSubKey("Scan", reg::Access::Read);
    return key ? key.readString(name, 1024).value_or("<none>") : "<no key>";
}

void WriteDesktopEntry(const fs::path& file, const std::string& name, const std::string& exec) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << exec
                        << "\n";
}

} // namespace

TEST(AppListEditor, AddsFromDesktopEntriesRenamesRemovesAndRepairsTheTarget) {
    WindowRun run("applist");
    run.addProgram("viewer");
    run.addProgram("editor");
    // The user's data folder is not the default one: the picker opens where its entries are.
    const fs::path apps = run.home / "data" / "applications";
    WriteDesktopEntry(apps / "viewer.desktop", "Picture Viewer", "viewer %F");
    WriteDesktopEntry(apps / "editor.desktop", "Page Editor", "\"editor\" --new %U");
    run.beforeOpen = [&] {
        ::setenv("XDG_DATA_HOME", (run.home / "data").c_str(), 1);
        OfferEveryJob();
    };
    const bool ran = run.run([&](WindowDriver& d) {
        ASSERT_TRUE(d.waitFirstPreview());
        Hwnd jobs = d.item(kJobList);
        uit::selectItem(jobs, listFindData(jobs, 3));
        ASSERT_TRUE(d.waitFor([&] { return d.panel(3) && isWindowShown(d.panel(3)); }));
        Hwnd panel = d.panel(3);
        postMessage(panel, WM_COMMAND, makeWParam(kPanelAppList, 0),
                    toLParam(getDlgItem(panel, kPanelAppList)));
        ASSERT_TRUE(d.waitFor([] { return static_cast<bool>(DialogWith(kAdd)); }));
        Hwnd editor = DialogWith(kAdd);
        Hwnd list = getDlgItem(editor, kAppList);
        EXPECT_EQ(listCount(list), 0);
        EXPECT_FALSE(isWindowEnabled(getDlgItem(editor, kRename)));

        uit::queueFileAnswer((apps / "viewer.desktop").string());
        uit::click(getDlgItem(editor, kAdd));
        uit::queueFileAnswer((apps / "editor.desktop").string());
        uit::click(getDlgItem(editor, kAdd));
        ASSERT_EQ(listCount(list), 2);
        EXPECT_EQ(listText(list, 0), "Picture Viewer");
        EXPECT_EQ(listText(list, 1), "Page Editor");
        EXPECT_EQ(ScanValue("APP0"), "Picture Viewer");
        EXPECT_EQ(ScanValue("APP0exe"), "viewer");
        EXPECT_EQ(ScanValue("APP0Path"), (run.binFolder / "viewer").string());
        EXPECT_EQ(ScanValue("APP1Path"), (run.binFolder / "editor").string());
        // The entries are kept, so their own arguments come along when the program starts.
        EXPECT_EQ(ScanValue("APP0Entry"), (apps / "viewer.desktop").string());
        ASSERT_EQ(uit::fileDialogs().size(), 2u);
        EXPECT_EQ(uit::fileDialogs()[0].start, apps.string());
        EXPECT_TRUE(isWindowEnabled(getDlgItem(editor, kRename)));
        const fs::path shots = fs::path(PM_BINARY_DIR) / "screenshots";
        fs::create_directories(shots);
        EXPECT_TRUE(uit::saveScreenshot(editor, (shots / "app-list-editor.png").string()));
        for (const auto& problem : uit::layoutProblems(editor))
            ADD_FAILURE() << "editor: " << problem;

        // Five programs at most: Add is disabled at five and comes back after a removal.
        for (int i = 0; i < 3; ++i) {
            const fs::path extra = apps / ("extra" + std::to_string(i) + ".desktop");
            WriteDesktopEntry(extra, "Extra " + std::to_string(i), "viewer");
            uit::queueFileAnswer(extra.string());
            uit::click(getDlgItem(editor, kAdd));
        }
        EXPECT_EQ(listCount(list), 5);
        EXPECT_FALSE(isWindowEnabled(getDlgItem(editor, kAdd)));
        for (int i = 4; i >= 2; --i) {
            listSelect(list, i);
            uit::click(getDlgItem(editor, kRemove));
        }
        EXPECT_EQ(listCount(list), 2);
        EXPECT_TRUE(isWindowEnabled(getDlgItem(editor, kAdd)));
        EXPECT_EQ(ScanValue("APP2"), "<none>");
        EXPECT_EQ(ScanValue("APP2Entry"), "<none>");

        // Rename: a backslash beeps, cuts the text there and shows message 82.
        listSelect(list, 0);
        postMessage(editor, WM_COMMAND, makeWParam(kRename, 0),
                    toLParam(getDlgItem(editor, kRename)));
        ASSERT_TRUE(d.waitFor([] { return static_cast<bool>(DialogWith(kRenameOk)); }));
        Hwnd rename = DialogWith(kRenameOk);
        EXPECT_EQ(itemText(rename, kNameEdit), "Picture Viewer");
        EXPECT_EQ(itemText(rename, 1057), "viewer");
        uit::clearRecords();
        setItemText(rename, kNameEdit, "Viewer");
        uit::typeText(getDlgItem(rename, kNameEdit), "\\");
        EXPECT_EQ(uit::beepCount(), 1);
        ASSERT_EQ(uit::messageBoxes().size(), 1u);
        EXPECT_EQ(uit::messageBoxes()[0].text, loadString(82));
        EXPECT_EQ(itemText(rename, kNameEdit), "Viewer");
        EXPECT_TRUE(uit::click(getDlgItem(rename, kRenameOk)));
        ASSERT_TRUE(d.waitFor([&] { return listText(list, 0) == "Viewer"; }));
        EXPECT_EQ(ScanValue("APP0"), "Viewer");

        // The job's target is the second program; removing it moves the target on close.
        TheJobInfo().scan.target = 5;
        listSelect(list, 1);
        uit::click(getDlgItem(editor, kRemove));
        EXPECT_EQ(ScanValue("APP1Path"), "<none>");
        uit::click(getDlgItem(editor, IDOK));
        ASSERT_TRUE(d.waitFor([] { return !DialogWith(kAdd); }));
        EXPECT_EQ(TheJobInfo().scan.target, 4u);
        Hwnd targets = getDlgItem(panel, kPanelTarget);
        ASSERT_EQ(listCount(targets), 1);
        EXPECT_EQ(listText(targets, listSelection(targets)), "Viewer");
    });
    EXPECT_TRUE(ran);
}
