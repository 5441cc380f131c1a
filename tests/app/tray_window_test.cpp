// The program's tray window as a person meets it, in a child process on the default
// installation with the virtual scanner: the scanner unplugged and plugged in again, the
// icon's menus, every front-panel button with the main window closed and open (lamps read
// back from the scanner's control folder), the paper button, the continuous-scan countdown,
// the logon switched away and back, and the advanced driver's callback.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell_dialogs.h"
#include "platform/ui/testing.h"
#include "platform/ui/tray.h"
#include "platform/ui/window.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_state.h"
#include "settings/program_settings.h"
#include "settings/settings_root.h"
#include "shell/buttons.h"
#include "shell/libraries.h"
#include "shell/tray_window.h"
#include "window_harness.h"
#ifdef PM_HAVE_SYSTEM_BUS_FIXTURE
#include "private_system_bus.h"
#endif

using namespace pm;
using namespace pm::scanrun;
using namespace pm::ui;
using namespace pm::windowtest;
namespace uit = pm::ui::testing;

namespace {

constexpr int kBookLamp = 11, kPaperLamp = 12; // the installation's table: code n, lamp n

bool ValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

bool PollTimerRuns(const ProgramDriver& d) {
    return timerPeriod(d.tray(), shell::kButtonPollTimer).has_value();
}

// Right-clicks the icon and returns the command ids of the menu shown (none when no menu).
std::vector<uint32_t> RightClickMenu(const ProgramDriver& d, uint32_t choice = 0) {
    uit::clearRecords();
    uit::queueMenuChoice(choice);
    sendMessage(d.tray(), registerWindowMessage("Tray for Book"), 0, WM_RBUTTONDOWN);
    std::vector<uint32_t> ids;
    for (const auto& menu : uit::menus())
        for (const auto& item : menu.items)
            if (!item.separator)
                ids.push_back(item.id);
    return ids;
}

bool MainOpen(const ProgramDriver& d) {
    return d.waitFor([] { return TheMainWindow().open.load() && TheMainWindow().hwnd(); }, 60000);
}

// Closes the main window as its close button does (confirmed) and waits until it is gone.
bool CloseMain(const ProgramDriver& d) {
    if (!d.waitIdle() || !d.waitFirstPreview())
        return false;
    d.answer(IDOK);
    d.command(IDCANCEL);
    return d.waitFor([] { return !TheMainWindow().open && !TheMainWindow().hwnd(); });
}

void Press(const ProgramDriver& d, int code) {
    d.scanner("press " + std::to_string(code));
}

// Runs the program with `script`, expecting it to end cleanly.
void RunProgram(WindowRun& run, const std::function<void(ProgramDriver&)>& script,
                const std::string& commandLine = "") {
    EXPECT_TRUE(run.runProgram(commandLine, script));
}

} // namespace

TEST(TrayWindow, GoesOffLineWithinSecondsAndBackWithItsMenus) {
    WindowRun run("tray-online");
    run.beforeOpen = [] {
        // Longer than the notification area holds, with a character across the cut.
        std::string longTip;
        while (longTip.size() < 62)
            longTip += "a";
        longTip += "\xC3\xA9\xC3\xA9 scanner ready";
        CopyText(TheProgramSettings().onLineTooltips, longTip);
        CopyText(TheProgramSettings().offLineTooltips, "Scanner off line");
    };
    RunProgram(run, [](ProgramDriver& d) {
        ASSERT_TRUE(d.waitFor([&] { return PollTimerRuns(d); }, 10000));
        EXPECT_FALSE(d.iconOffline());
        const std::string tip = d.tip();
        EXPECT_LE(tip.size(), 63u);
        EXPECT_TRUE(ValidUtf8(tip)) << tip;
        EXPECT_EQ(tip.size(), 62u); // the cut falls before the character it would split

        const std::vector<uint32_t> online = RightClickMenu(d);
        EXPECT_NE(std::find(online.begin(), online.end(), 40002u), online.end());

        d.scanner("offline");
        EXPECT_TRUE(d.waitFor(
            [&] { return d.iconOffline() && d.tip() == "Scanner off line" && !PollTimerRuns(d); },
            10000));
        const std::vector<uint32_t> offline = RightClickMenu(d);
        EXPECT_EQ(std::find(offline.begin(), offline.end(), 40002u), offline.end());
        EXPECT_NE(std::find(offline.begin(), offline.end(), 40003u), offline.end());
        // Without a scanner an open request opens nothing.
        d.post(WM_COMMAND, 40002);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_FALSE(TheMainWindow().open);

        d.scanner("online");
        EXPECT_TRUE(d.waitFor([&] { return !d.iconOffline() && PollTimerRuns(d); }, 10000));

        // Exit from the menu, confirmed: the icon goes and the program ends.
        d.answer(IDYES);
        RightClickMenu(d, 40001);
    });
}

TEST(TrayWindow, NoMenuWhileAScanRuns) {
    WindowRun run("tray-nomenu");
    RunProgram(run, [](ProgramDriver& d) {
        d.post(WM_COMMAND, 40002);
        ASSERT_TRUE(MainOpen(d));
        ASSERT_TRUE(d.waitFirstPreview());
        d.command(kScanColor);
        ASSERT_TRUE(d.waitFor([] { return ScanBusy.load(); }, 30000));
        EXPECT_TRUE(RightClickMenu(d).empty());
        EXPECT_TRUE(d.waitIdle());
        EXPECT_FALSE(RightClickMenu(d).empty());
        ASSERT_TRUE(CloseMain(d));
        d.post(WM_USER, 3);
    });
}

// Each button with the main window closed: what opens and which lamps are lit after.
TEST(ScannerButtons, EveryButtonWithTheMainWindowClosed) {
    struct Case {
        int code;
        bool opens;
        std::vector<int> lamps; // lit once it has settled
    };
    // The window resets the lamps as it opens: the book lamp, and with "Mode Is Radio" (on in
    // the installation) the lamp of the mode the button chose.
    const std::vector<Case> cases = {
        {1, true, {1, kBookLamp}},  {2, true, {2, kBookLamp}}, {3, true, {3, kBookLamp}},
        {4, true, {1, kBookLamp}},  {5, true, {2, kBookLamp}}, {6, true, {3, kBookLamp}},
        {7, true, {1, kBookLamp}},  {8, true, {1, kBookLamp}}, {9, true, {1, kBookLamp}},
        {10, true, {1, kBookLamp}}, {11, false, {kBookLamp}},  {13, false, {kBookLamp}},
        {99, false, {kBookLamp}},
    };
    WindowRun run("tray-buttons-closed");
    RunProgram(run, [&](ProgramDriver& d) {
        ASSERT_TRUE(d.waitFor([&] { return PollTimerRuns(d); }, 10000));
        for (const Case& c : cases) {
            SCOPED_TRACE("button code " + std::to_string(c.code));
            Press(d, c.code);
            EXPECT_TRUE(d.waitFor([&] { return d.scannerState("buttons-pending") == 0; }, 10000));
            if (c.opens) {
                ASSERT_TRUE(MainOpen(d));
                EXPECT_TRUE(d.waitFor([&] { return d.lamps() == c.lamps; }, 10000))
                    << ::testing::PrintToString(d.lamps());
                ASSERT_TRUE(CloseMain(d));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                EXPECT_FALSE(TheMainWindow().open);
                EXPECT_EQ(d.lamps(), c.lamps) << ::testing::PrintToString(d.lamps());
            }
            // Back to the start state for the next button.
            Press(d, 11);
            EXPECT_TRUE(d.waitFor([&] { return d.lamps() == std::vector<int>{kBookLamp}; }, 10000));
        }
        d.post(WM_USER, 3);
    });
}

TEST(ScannerButtons, EveryButtonWithTheMainWindowOpen) {
    WindowRun run("tray-buttons-open");
    RunProgram(run, [](ProgramDriver& d) {
        d.post(WM_USER, 1);
        ASSERT_TRUE(MainOpen(d));
        ASSERT_TRUE(d.waitFirstPreview());
        auto pages = [] { return static_cast<int>(TheJobInfo().outputCount); };

        // Mode buttons: the group's lamps, the mode, no scan.
        for (int code : {2, 3, 1}) {
            Press(d, code);
            EXPECT_TRUE(d.waitFor(
                [&] {
                    return d.lamps() == std::vector<int>{code, kBookLamp} &&
                           TheJobInfo().currentJob.mode == 3 - code;
                },
                10000))
                << code << ": " << ::testing::PrintToString(d.lamps());
        }
        // Scan buttons: a page in their colour; while it is scanned the lamp blinks, after it
        // the lamp stays lit.
        for (int code : {5, 6, 4}) {
            const int before = pages();
            Press(d, code);
            EXPECT_TRUE(d.waitFor([&] { return !ScanBusy && pages() == before + 1; }, 90000))
                << code;
            EXPECT_EQ(TheMainWindow().lastScanMode, 6 - code);
            EXPECT_TRUE(d.waitFor(
                [&] {
                    return d.lamps() == std::vector<int>{1, code, kBookLamp};
                },
                10000))
                << code << ": " << ::testing::PrintToString(d.lamps());
        }
        // Start Scan: a colour page.
        {
            const int before = pages();
            Press(d, 8);
            EXPECT_TRUE(d.waitFor([&] { return !ScanBusy && pages() == before + 1; }, 90000));
            EXPECT_EQ(TheMainWindow().lastScanMode, 2);
        }
        // Delete: the last page goes.
        {
            const int before = pages();
            Press(d, 13);
            EXPECT_TRUE(d.waitFor([&] { return pages() == before - 1; }, 10000));
        }
        // Preview: a preview runs (the window's preview state comes back).
        {
            Press(d, 7);
            EXPECT_TRUE(d.waitFor([] { return ScanBusy.load(); }, 10000));
            EXPECT_TRUE(d.waitIdle());
            EXPECT_EQ(ThePreviewState(), PreviewState::Preview);
        }
        // The manager buttons bring the window up and light their lamps.
        Press(d, 9);
        Press(d, 10);
        EXPECT_TRUE(d.waitFor(
            [&] {
                const auto lit = d.lamps();
                return std::count(lit.begin(), lit.end(), 9) &&
                       std::count(lit.begin(), lit.end(), 10);
            },
            10000));
        // Book function: only its lamp.
        Press(d, 11);
        EXPECT_TRUE(d.waitFor([&] { return d.lamps() == std::vector<int>{kBookLamp}; }, 10000));
        EXPECT_TRUE(TheMainWindow().open);
        // Leave the window with its pages: the program quits from a second start.
        d.quitFromSecondStart();
    });
}

// While a scan button's page is read, its lamp goes out and comes on again (the scanner holds
// the read at a gate, so the test waits on the lamps only); once the page is saved it stays lit.
TEST(ScannerButtons, ScanLampBlinksWhileItsPageIsRead) {
    WindowRun run("tray-blink");
    RunProgram(run, [](ProgramDriver& d) {
        d.post(WM_USER, 1);
        ASSERT_TRUE(MainOpen(d));
        ASSERT_TRUE(d.waitFirstPreview());
        const int before = TheJobInfo().outputCount;
        auto lit = [&d] {
            const std::vector<int> lamps = d.lamps();
            return std::count(lamps.begin(), lamps.end(), 4) > 0;
        };
        {
            ScannerGate reading(ScannerGate::Read);
            Press(d, 4);
            ASSERT_TRUE(d.waitFor([&] { return reading.waiting(); }, 60000));
            EXPECT_TRUE(d.waitFor([&] { return !lit(); }, 30000));
            EXPECT_TRUE(d.waitFor(lit, 30000));
            EXPECT_TRUE(d.waitFor([&] { return !lit(); }, 30000));
            reading.release();
        }
        ASSERT_TRUE(
            d.waitFor([&] { return !ScanBusy && TheJobInfo().outputCount == before + 1; }, 90000));
        EXPECT_TRUE(d.waitFor(
            [&] {
                return d.lamps() == std::vector<int>{1, 4, kBookLamp};
            },
            10000))
            << ::testing::PrintToString(d.lamps());
        d.quitFromSecondStart();
    });
}

// A scan that fails lights no scan lamp; with "Lamps Show Status" 0 the button's lamp stays
// lit as the plain rules have it.
TEST(ScannerButtons, FailedPageAndLampsWithoutStatus) {
    for (const bool showStatus : {true, false}) {
        SCOPED_TRACE(showStatus ? "lamps show status" : "plain lamps");
        WindowRun run(showStatus ? "tray-failed-status" : "tray-failed-plain");
        run.beforeOpen = [showStatus] {
            TheSettingsRoot().productKey().writeDword("Lamps Show Status", showStatus ? 1 : 0);
            shell::ReadButtonTable();
        };
        RunProgram(run, [&](ProgramDriver& d) {
            d.post(WM_USER, 1);
            ASSERT_TRUE(MainOpen(d));
            ASSERT_TRUE(d.waitFirstPreview());
            d.answer(IDOK); // the scanner's error message
            d.scanner("fail read -5");
            Press(d, 4);
            EXPECT_TRUE(d.waitFor([] { return TheMainWindow().pagesStarted > 0; }, 10000));
            EXPECT_TRUE(d.waitIdle());
            // The colour mode's lamp stays; the scan lamp only without status lamps.
            const std::vector<int> expected =
                showStatus ? std::vector<int>{1, kBookLamp} : std::vector<int>{1, 4, kBookLamp};
            EXPECT_TRUE(d.waitFor([&] { return d.lamps() == expected; }, 10000))
                << ::testing::PrintToString(d.lamps());
            EXPECT_EQ(TheJobInfo().outputCount, 0);
            d.post(WM_USER, 3);
        });
    }
}

TEST(ScannerButtons, GuardRefusesWhileTheWindowIsHalfGone) {
    WindowRun run("tray-guard");
    RunProgram(run, [](ProgramDriver& d) {
        ASSERT_TRUE(d.waitFor([&] { return PollTimerRuns(d); }, 10000));
        uit::clearRecords();
        // The window counts as open while it has no window: it is being opened or closed.
        TheMainWindow().open = true;
        Press(d, 4);
        EXPECT_TRUE(d.waitFor([] { return uit::messageBoxes().size() == 1; }, 10000));
        Press(d, 7);
        EXPECT_TRUE(d.waitFor([] { return uit::messageBoxes().size() == 2; }, 10000));
        const auto boxes = uit::messageBoxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, loadString(74));
        EXPECT_EQ(boxes[1].text, loadString(75));
        EXPECT_EQ(boxes[0].flags & MB_ICONMASK, uint32_t(MB_ICONINFORMATION));
        EXPECT_EQ(d.lamps(), (std::vector<int>{1, kBookLamp})); // as start-up set them
        TheMainWindow().open = false;
        d.post(WM_USER, 3);
    });
}

TEST(ScannerButtons, PaperButtonEndsTheProgram) {
    struct Case {
        const char* name;
        bool suite;
        bool windowOpen;
        int answer; // to the question asked over the main window
        bool ends;
    };
    for (const Case& c :
         {Case{"no suite", false, false, 0, false}, Case{"window closed", true, false, 0, true},
          Case{"window open, cancelled", true, true, IDCANCEL, false},
          Case{"window open, confirmed", true, true, IDOK, true}}) {
        SCOPED_TRACE(c.name);
        WindowRun run(std::string("tray-paper-") + (c.suite ? "s" : "n") +
                      (c.windowOpen ? "o" : "c") + std::to_string(c.answer));
        const std::string suite = (run.folder / "OrvikPlus.exe").string();
        if (c.suite)
            std::ofstream(suite) << "suite";
        run.beforeOpen = [suite] { CopyText(TheProgramSettings().suiteLauncherPath, suite); };
        RunProgram(run, [&](ProgramDriver& d) {
            ASSERT_TRUE(d.waitFor([&] { return PollTimerRuns(d); }, 10000));
            if (c.windowOpen) {
                d.post(WM_USER, 1);
                ASSERT_TRUE(MainOpen(d));
                ASSERT_TRUE(d.waitFirstPreview());
            }
            uit::clearRecords();
            if (c.answer)
                d.answer(c.answer);
            Press(d, 12);
            if (c.ends) {
                EXPECT_TRUE(d.waitFor([&] { return !isWindow(d.tray()); }, 20000));
                return;
            }
            EXPECT_TRUE(d.waitFor([] { return !uit::messageBoxes().empty(); }, 10000));
            const auto boxes = uit::messageBoxes();
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(boxes[0].flags & MB_ICONMASK, uint32_t(MB_ICONQUESTION));
            EXPECT_EQ(boxes[0].text.find(loadString(c.suite ? 73 : 95).substr(0, 20)), 0u);
            // Without the suite the lamps stay as start-up set them (book, colour mode).
            const std::vector<int> expected =
                c.suite ? std::vector<int>{kBookLamp} : std::vector<int>{1, kBookLamp};
            EXPECT_TRUE(d.waitFor([&] { return d.lamps() == expected; }, 10000))
                << ::testing::PrintToString(d.lamps());
            EXPECT_TRUE(isWindow(d.tray()));
            if (c.windowOpen) {
                ASSERT_TRUE(CloseMain(d));
            }
            d.post(WM_USER, 3);
        });
    }
}

// "continue scan" with 5 seconds: after a grey page the window counts 5, 4, 3, 2, 1 and then
// scans the next page in grey.
TEST(ContinuousScan, CountsDownAndScansInTheLastColour) {
    WindowRun run("tray-countdown");
    run.beforeOpen = [] {
        reg::Key& product = TheSettingsRoot().productKey();
        product.writeDword("continue scan", 1);
        product.writeDword("continue scan Current", 5);
    };
    RunProgram(run, [](ProgramDriver& d) {
        d.post(WM_USER, 1);
        ASSERT_TRUE(MainOpen(d));
        ASSERT_TRUE(d.waitFirstPreview());
        ASSERT_TRUE(d.scanPage(kScanGray));
        std::vector<std::string> shown;
        const int before = TheJobInfo().outputCount;
        // Only this page's countdown: once its scan starts, the next page's count begins.
        bool started = false;
        const bool scanned = d.waitFor(
            [&] {
                started = started || ScanBusy || TheJobInfo().outputCount > before;
                const std::string text = windowText(d.item(kCountdownText));
                if (!started && isWindowShown(d.item(kCountdownText)) && !text.empty() &&
                    (shown.empty() || shown.back() != text))
                    shown.push_back(text);
                return TheJobInfo().outputCount > before && !ScanBusy;
            },
            90000);
        ASSERT_TRUE(scanned);
        EXPECT_EQ(TheMainWindow().lastScanMode, 1);
        // Every number shown counts down from 5 to 1; a late tick may skip one.
        std::vector<int> numbers;
        for (const std::string& text : shown) {
            const size_t digit = text.find_first_of("0123456789");
            ASSERT_NE(digit, std::string::npos) << text;
            numbers.push_back(std::atoi(text.c_str() + digit));
        }
        ASSERT_GE(numbers.size(), 3u) << ::testing::PrintToString(shown);
        EXPECT_EQ(numbers.front(), 5);
        EXPECT_EQ(numbers.back(), 1) << ::testing::PrintToString(shown);
        for (size_t i = 1; i < numbers.size(); ++i)
            EXPECT_LT(numbers[i], numbers[i - 1]) << ::testing::PrintToString(shown);
        // The next page's countdown starts; stopping it stops the run.
        ASSERT_TRUE(d.waitFor([&] {
            return isWindowShown(d.item(kCountdownStop)) && isWindowEnabled(d.item(kCountdownStop));
        }));
        d.command(kCountdownStop);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_FALSE(ScanBusy);
        EXPECT_FALSE(isWindowShown(d.item(kCountdownText)));
        d.quitFromSecondStart();
    });
}

// The logon switched away: no status checks, no button polls. Back: the lamps are set again
// and the press that waited is taken.
TEST(TrayWindow, LogonDisconnectAndReconnect) {
    WindowRun run("tray-logon");
    const std::string source = (run.folder / "session").string();
    std::ofstream(source) << "active\n";
    run.environment.emplace_back("PAGEMINT_LOGON_SOURCE", source);
    RunProgram(run, [&](ProgramDriver& d) {
        ASSERT_TRUE(d.waitFor([&] { return PollTimerRuns(d); }, 10000));
        std::ofstream(source) << "inactive\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        d.scanner("offline");
        Press(d, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        EXPECT_FALSE(d.iconOffline()) << "the status was checked while disconnected";
        // The driver takes its control lines at any operation: they wait, untouched.
        EXPECT_GT(std::filesystem::file_size(d.controlFolder / "commands"), 0u)
            << "the driver was asked something while disconnected";
        d.scanner("online");
        std::ofstream(source) << "active\n";
        // The press is taken once the logon is back: the button opens the program.
        EXPECT_TRUE(d.waitFor([&] { return d.scannerState("buttons-pending") == 0; }, 10000));
        ASSERT_TRUE(MainOpen(d));
        EXPECT_TRUE(d.waitFor(
            [&] {
                return d.lamps() == std::vector<int>{1, kBookLamp};
            },
            10000))
            << ::testing::PrintToString(d.lamps());
        ASSERT_TRUE(CloseMain(d));
        d.post(WM_USER, 3);
    });
}

#ifdef PM_HAVE_SYSTEM_BUS_FIXTURE
// The same through logind: the program's session on a private system bus with a stand-in
// logind is locked, unlocked, switched away and back; the tray offers no menu while the
// session is away.
TEST(TrayWindow, LogonFollowsLogindOverTheSystemBus) {
    pm::test::PrivateSystemBus bus(true);
    if (!bus.failure().empty())
        GTEST_SKIP() << bus.failure();
    const std::string session = bus.addSession("c9", true);
    WindowRun run("tray-logind");
    run.environment.emplace_back("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    run.environment.emplace_back("XDG_SESSION_ID", "c9");
    RunProgram(run, [&](ProgramDriver& d) {
        ASSERT_TRUE(d.waitFor([&] { return PollTimerRuns(d); }, 10000));
        EXPECT_FALSE(RightClickMenu(d).empty());
        const std::pair<const char*, bool> away[] = {{"LockedHint", true}, {"Active", false}};
        for (const auto& [property, value] : away) {
            SCOPED_TRACE(property);
            bus.setSession(session, property, value);
            EXPECT_TRUE(d.waitFor([&] { return RightClickMenu(d).empty(); }, 30000));
            bus.setSession(session, property, !value);
            EXPECT_TRUE(d.waitFor([&] { return !RightClickMenu(d).empty(); }, 30000));
        }
        d.post(WM_USER, 3);
    });
}
#endif

// The advanced driver calls back with each press; there is no poll timer.
TEST(ScannerButtons, AdvancedDriverCallsBack) {
    WindowRun run("tray-advanced");
    std::filesystem::create_symlink(run.folder / "VirtualScanner.so", run.folder / "Brivane.so");
    // The driver's path is read before anything of the test runs: it goes into the hive.
    {
        std::string machine = ReadText(run.folder / "machine.reg");
        const size_t at = machine.find("VirtualScanner.so");
        ASSERT_NE(at, std::string::npos);
        machine.replace(at, std::string("VirtualScanner.so").size(), "Brivane.so");
        std::ofstream(run.folder / "machine.reg") << machine;
    }
    RunProgram(run, [](ProgramDriver& d) {
        ASSERT_TRUE(d.waitFor([] { return shell::TheLibraries().advancedDriver; }, 10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        EXPECT_FALSE(PollTimerRuns(d));
        EXPECT_EQ(d.lamps(), (std::vector<int>{1, kBookLamp}));
        Press(d, 11); // the book function: its lamp alone
        EXPECT_TRUE(d.waitFor([&] { return d.lamps() == std::vector<int>{kBookLamp}; }, 10000))
            << ::testing::PrintToString(d.lamps());
        d.post(WM_USER, 3);
    });
}
