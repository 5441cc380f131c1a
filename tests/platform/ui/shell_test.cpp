// Message boxes, the folder browser, file dialogs, menus and the tray icon, answered by
// script and recorded.
#include "ui_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/ui/shell_dialogs.h"
#include "platform/ui/tray.h"

namespace pm::ui::test {
namespace {

namespace fs = std::filesystem;

// Replaces the user with queues: a test queues answers, calls the dialog function, and then reads
// the record of what was shown. Answers are used up in order, and each dialog call takes one, so
// they must be queued before the call. An empty queue has a meaning of its own, such as the
// default button or a cancelled browser. Menu commands travel through messages and need a pump
// before they can be checked.
class Shell : public UiTest {};

TEST_F(Shell, MessageBoxesTakeScriptedAnswersOrTheirDefaultButton) {
    struct Case {
        uint32_t flags;
        // Without a value nothing is queued, and the box has to fall back on its default button.
        std::optional<int> scripted;
        int expected;
    };
    // The unscripted MB_DEFBUTTON2 case expects No, which shows that the default follows the flag
    // and is not simply the first button.
    const Case cases[] = {
        {MB_OK | MB_ICONERROR, std::nullopt, IDOK},
        {MB_OKCANCEL | MB_ICONEXCLAMATION, IDCANCEL, IDCANCEL},
        {MB_OKCANCEL | MB_ICONQUESTION, std::nullopt, IDOK},
        {MB_YESNO | MB_ICONEXCLAMATION, IDNO, IDNO},
        {MB_YESNO | MB_DEFBUTTON2, std::nullopt, IDNO},
        {MB_OK | MB_ICONINFORMATION, IDOK, IDOK},
    };
    Hwnd owner = createWindow(kDialogClass, "", WS_POPUP, Rect{});
    for (const Case& c : cases) {
        // Queued right before its own box, so an unscripted case finds the queue empty and not the
        // answer meant for another case.
        if (c.scripted)
            testing::queueMessageBoxAnswer(*c.scripted);
        EXPECT_EQ(messageBox(owner, "Close Pagemint?", "Pagemint(Orvik Plus)", c.flags),
                  c.expected);
    }
    auto shown = testing::messageBoxes();
    // Stops here if the counts differ, because the loop below pairs record i with case i.
    ASSERT_EQ(shown.size(), std::size(cases));
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].owner, owner);
        EXPECT_EQ(shown[i].text, "Close Pagemint?");
        EXPECT_EQ(shown[i].caption, "Pagemint(Orvik Plus)");
        EXPECT_EQ(shown[i].flags, cases[i].flags);
        EXPECT_EQ(shown[i].answer, cases[i].expected);
        // Needed because a scripted answer can equal the default, as in the last case, where the
        // result alone would not tell them apart.
        EXPECT_EQ(shown[i].fromScript, cases[i].scripted.has_value());
    }
}

// The scan thread reports scanner errors itself: the box appears on the interface thread.
TEST_F(Shell, AMessageBoxFromAWorkerWaitsForItsAnswer) {
    testing::queueMessageBoxAnswer(IDOK);
    // Zero stands for no answer yet, which works because IDOK is 1.
    std::atomic<int> answer{0};
    std::thread worker(
        [&] { answer = messageBox(Hwnd{}, loadString(45), "Pagemint", MB_ICONERROR); });
    // The box needs this thread's message loop, so the join has to come after the pumping.
    pumpMessagesUntil([&] { return answer != 0; }, 5000);
    worker.join();
    EXPECT_EQ(answer, IDOK);
    ASSERT_EQ(testing::messageBoxes().size(), 1u);
    EXPECT_EQ(testing::messageBoxes()[0].text, loadString(45));
    messageBeep(MB_ICONSTOP);
    // Joined at once, so both beeps are counted before the check.
    std::thread([] { messageBeep(); }).join();
    EXPECT_EQ(testing::beepCount(), 2);
}

// The panels' browse button: OK only where the test file can be made; links are followed.
TEST_F(Shell, TheFolderBrowserOffersOnlyFoldersTheValidatorAccepts) {
    // The process id keeps parallel runs apart, and the removal clears what an earlier run with
    // the same id may have left.
    fs::path root = fs::temp_directory_path() / ("pm-ui-browse-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "refused");
    fs::create_directories(root / "scans");
    fs::create_directory_symlink(root / "scans", root / "link to scans");
    std::vector<std::string> asked;
    // Logs every folder it is asked about, so the number of calls can be checked as well as the
    // outcome.
    auto validate = [&](const std::string& folder) {
        asked.push_back(folder);
        return folder.find("refused") == std::string::npos && fs::is_directory(folder);
    };
    // One queued answer is the list of folders visited in one dialog. The first visits a refused
    // folder and then the link, the second ends on the refused one, and the third call finds
    // nothing queued.
    testing::queueFolderAnswer({(root / "refused").string(), (root / "link to scans").string()});
    testing::queueFolderAnswer({(root / "refused").string()});
    auto chosen = browseForFolder(Hwnd{}, loadString(44), root.string(), validate);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, fs::canonical(root / "scans").string()) << "the link's target";
    EXPECT_FALSE(browseForFolder(Hwnd{}, loadString(44), root.string(), validate))
        << "no acceptable folder: cancelled";
    EXPECT_FALSE(browseForFolder(Hwnd{}, loadString(44), root.string(), validate))
        << "no answer left: cancelled";
    auto records = testing::folderBrowsers();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].title, loadString(44));
    // Each entry pairs a folder with whether it was acceptable.
    ASSERT_EQ(records[0].visited.size(), 2u);
    EXPECT_FALSE(records[0].visited[0].second);
    EXPECT_TRUE(records[0].visited[1].second);
    EXPECT_EQ(records[0].result, chosen);
    // Two questions from the first browser, one from the second and none from the third.
    EXPECT_EQ(asked.size(), 3u);
    fs::remove_all(root);
}

TEST_F(Shell, FileDialogsTakeScriptedAnswers) {
    testing::queueFileAnswer("/tmp/app.desktop");
    // An empty answer means cancelled. The save dialog must then return nothing, not the name it
    // was offered.
    testing::queueFileAnswer(std::nullopt);
    EXPECT_EQ(openFileDialog(Hwnd{}, "Add a program", "/usr/share/applications",
                             {"Programs (*.desktop)"}),
              "/tmp/app.desktop");
    EXPECT_FALSE(saveFileDialog(Hwnd{}, "Save", "/tmp/x.pdf"));
    auto records = testing::fileDialogs();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].save);
    EXPECT_TRUE(records[1].save);
}

TEST_F(Shell, TrayMenusComeFromTheResourceLibrary) {
    std::vector<uint32_t> commands;
    DestroyAllOnExit guard;
    unregisterClass("TestTray");
    registerClass(windowClass("TestTray", [&](Hwnd h, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
        // The low word holds the command id. The message still goes on to the default procedure.
        if (m == WM_COMMAND)
            commands.push_back(loWord(w));
        return defWindowProc(h, m, w, l);
    }));
    Hwnd tray = createWindow("TestTray", "", WS_POPUP, Rect{});
    Menu online = loadMenu(169);
    ASSERT_TRUE(online);
    Menu popup = subMenu(online, 0);
    ASSERT_TRUE(popup);
    EXPECT_EQ(menuItemCount(popup), 3);
    EXPECT_EQ(menuItem(popup, 0)->id, 40002u);
    EXPECT_TRUE(menuItem(popup, 1)->separator);
    EXPECT_EQ(menuItem(online, 0)->children.size(), 3u);
    // Taken in order by the three calls below; 0 stands for a menu closed without a choice.
    testing::queueMenuChoice(40002);
    testing::queueMenuChoice(0);
    testing::queueMenuChoice(40001);
    // Without TPM_RETURNCMD the result says only whether something was chosen, and the id follows
    // as WM_COMMAND. With the flag the id itself is returned and no message is sent.
    EXPECT_EQ(trackPopupMenu(popup, TPM_RIGHTBUTTON, Point{300, 400}, tray), 1);
    EXPECT_EQ(trackPopupMenu(popup, TPM_RIGHTBUTTON, Point{300, 400}, tray), 0) << "dismissed";
    EXPECT_EQ(trackPopupMenu(popup, TPM_RETURNCMD, Point{300, 400}, tray), 40001);
    // The command is posted, so it reaches the window procedure only now.
    pumpMessages();
    EXPECT_EQ(commands, (std::vector<uint32_t>{40002})) << "posted, except with TPM_RETURNCMD";
    auto shown = testing::menus();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].owner, tray);
    EXPECT_EQ(shown[0].at, (Point{300, 400}));
    EXPECT_EQ(shown[0].items.size(), 3u);
    // Called on the outer menu with the id of an item in its popup, so the search has to go down
    // into sub-menus.
    EXPECT_TRUE(enableMenuItem(online, 40001, false));
    EXPECT_TRUE(menuItem(popup, 2)->grayed);
    EXPECT_TRUE(destroyMenu(online));
    EXPECT_EQ(menuItemCount(popup), -1) << "the sub-menus go with it";
    Menu offline = loadMenu(171);
    ASSERT_TRUE(offline);
    EXPECT_TRUE(menuItem(subMenu(offline, 0), 0)->grayed);
    EXPECT_EQ(menuItem(subMenu(offline, 0), 2)->id, 40003u);
    EXPECT_FALSE(loadMenu(12345));
}

TEST_F(Shell, TheTrayIconLivesInTheModelAndReportsToItsOwner) {
    std::vector<std::pair<WPARAM, LPARAM>> calls;
    // The number is assigned at run time, so the window procedure compares with a variable and
    // cannot use a case label.
    const uint32_t callback = registerWindowMessage("Tray for Book");
    // The window procedure below reads both locals while the guard closes its window.
    DestroyAllOnExit guard;
    unregisterClass("TestTrayIcon");
    registerClass(
        windowClass("TestTrayIcon", [&](Hwnd h, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == callback)
                calls.emplace_back(w, l);
            return defWindowProc(h, m, w, l);
        }));
    Hwnd owner = createWindow("TestTrayIcon", "", WS_POPUP, Rect{});
    EXPECT_FALSE(traySupported()) << "offscreen there is no notification area";
    // The 80 characters are longer than the model keeps: the tip read back below has 63.
    TrayIcon icon{owner, 0, callback, ImageRef::file(PM_PROGRAM_DIR "/Scanner_On.ico"),
                  std::string(80, 'x')};
    // Owner and id together name an icon, so adding the same pair again is refused.
    ASSERT_TRUE(trayAdd(icon));
    EXPECT_FALSE(trayAdd(icon)) << "added once";
    auto kept = trayIcon(owner, 0);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->tip.size(), 63u);
    EXPECT_FALSE(loadPixels(kept->icon).pixels.empty()) << "the icon file reads";
    // Changes picture and tip together, to show that trayModify replaces both under the same owner
    // and id.
    icon.icon = ImageRef::file(PM_PROGRAM_DIR "/Scanner_Off.ico");
    icon.tip = "Scanner off line";
    ASSERT_TRUE(trayModify(icon));
    EXPECT_EQ(trayIcon(owner, 0)->tip, "Scanner off line");
    EXPECT_EQ(trayIcon(owner, 0)->icon.path, icon.icon.path);
    // The owner gets its callback message with the icon id as wParam and the mouse message as
    // lParam. The log is compared with no pump in between.
    testing::trayEvent(owner, 0, WM_RBUTTONDOWN);
    testing::trayEvent(owner, 0, WM_LBUTTONDBLCLK);
    EXPECT_EQ(calls,
              (std::vector<std::pair<WPARAM, LPARAM>>{{0, WM_RBUTTONDOWN}, {0, WM_LBUTTONDBLCLK}}));
    EXPECT_TRUE(trayDelete(owner, 0));
    EXPECT_FALSE(trayIcon(owner, 0));
    // Modifying a deleted icon fails and does not add it again.
    EXPECT_FALSE(trayModify(icon));
}

} // namespace
} // namespace pm::ui::test
