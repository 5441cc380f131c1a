// Windows, messages between threads, timers, loops and dialogs.
#include "ui_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace pm::ui::test {
namespace {

using namespace std::chrono_literals;

class Windows : public UiTest {};

// The ids matter to the tests: 13 starts hidden, 14 starts disabled, 1 is the default button and 2
// is Cancel. The label's -1 marks a control nobody looks up.
const char* kSample = "200 DIALOG 0, 0, 320, 200\n"
                      "CAPTION \"Sample\"\n"
                      "STYLE WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER\n"
                      "BEGIN\n"
                      "    LTEXT \"Name:\", -1, 8, 8, 60, 18\n"
                      "    EDITTEXT 10, 70, 6, 150, 24\n"
                      "    COMBOBOX 11, 70, 36, 150, 28\n"
                      "    AUTOCHECKBOX \"Crop\", 12, 8, 70, 100, 22\n"
                      "    PUSHBUTTON \"Hidden\", 13, 8, 100, 80, 28, NOT WS_VISIBLE\n"
                      "    PUSHBUTTON \"Off\", 14, 100, 100, 80, 28, WS_DISABLED\n"
                      "    CONTROL \"\", 15, \"msctls_progress32\", 0, 8, 140, 200, 16\n"
                      "    DEFPUSHBUTTON \"OK\", 1, 150, 160, 80, 28\n"
                      "    PUSHBUTTON \"Cancel\", 2, 236, 160, 80, 28\n"
                      "END\n";

DialogTemplate sample() {
    auto t = parseDialogTemplate(kSample);
    EXPECT_TRUE(t);
    return *t;
}

// A window of a registered class whose procedure hands every message to `fn`.
Hwnd plainWindow(std::function<LRESULT(Hwnd, uint32_t, WPARAM, LPARAM)> fn,
                 const char* cls = "TestPlain") {
    // A nonzero answer from `fn` is final, while 0 falls through to the default handling. A
    // handler can therefore watch messages and return 0 without blocking, say, the default for
    // WM_CLOSE. An empty `fn` leaves everything to the default.
    WndProc proc = [fn](Hwnd h, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
        if (fn)
            if (LRESULT r = fn(h, m, w, l))
                return r;
        return defWindowProc(h, m, w, l);
    };
    // The class may remain from an earlier test with that test's procedure, so it is dropped
    // before registering the new one. The result is ignored because the first use finds nothing to
    // drop. Windows of the old class must be gone by then, as a class in use is not unregistered.
    unregisterClass(cls);
    registerClass(windowClass(cls, proc));
    return createWindow(cls, "", WS_POPUP, Rect::fromSize(0, 0, 100, 100));
}

// Creates the sample dialog hidden and checks it against the template text, first through the
// logged messages, then control by control, and last after showing it.
TEST_F(Windows, DialogFromTemplateHasItsControlsAndIsInitialised) {
    std::vector<Seen> log;
    DestroyAllOnExit guard;
    Hwnd dialog = createDialogIndirect(
        sample(), Hwnd{},
        recorder(log, [](Hwnd, uint32_t m, WPARAM, LPARAM) { return m == WM_INITDIALOG ? 1 : 0; }),
        4711);
    ASSERT_TRUE(dialog);
    ASSERT_FALSE(log.empty());
    // The initialisation message must be the first one the procedure sees. Its lParam carries the
    // creation parameter, here 4711, and its wParam the control about to take the focus, which is
    // the edit field because the label before it cannot.
    EXPECT_EQ(log[0].message, uint32_t(WM_INITDIALOG));
    EXPECT_EQ(log[0].lParam, 4711);
    EXPECT_EQ(hwndFromParam(static_cast<intptr_t>(log[0].wParam)), getDlgItem(dialog, 10))
        << "the first control that takes the focus";
    EXPECT_EQ(focusWindow(), getDlgItem(dialog, 10)) << "WM_INITDIALOG answered TRUE";
    EXPECT_EQ(windowText(dialog), "Sample");
    EXPECT_TRUE(isDialog(dialog));
    // One label, one edit field, one combo box, one check box, one progress bar and four push
    // buttons make nine.
    EXPECT_EQ(childrenOf(dialog).size(), 9u);
    struct Expect {
        int id;
        const char* cls;
        bool shown, enabled;
    };
    for (const Expect& e :
         {Expect{10, kEditClass, true, true}, Expect{11, kComboBoxClass, true, true},
          Expect{12, kButtonClass, true, true}, Expect{13, kButtonClass, false, true},
          Expect{14, kButtonClass, true, false}, Expect{15, kProgressClass, true, true}}) {
        Hwnd c = getDlgItem(dialog, e.id);
        ASSERT_TRUE(c) << e.id;
        EXPECT_EQ(classNameOf(c), e.cls);
        EXPECT_EQ(controlId(c), e.id);
        EXPECT_EQ(parentOf(c), dialog);
        // "Shown" is the control's own flag, while "visible" also needs its ancestors to be shown.
        // With the dialog still hidden, control 10 is shown but not visible.
        EXPECT_EQ(isWindowShown(c), e.shown) << e.id;
        EXPECT_EQ(isWindowEnabled(c), e.enabled) << e.id;
        EXPECT_FALSE(isWindowVisible(c)) << "the dialog itself is hidden";
    }
    // Template coordinates are used one to one, without scaling by dialog units: "70, 6, 150, 24"
    // gives exactly that rectangle.
    EXPECT_EQ(rectInParent(getDlgItem(dialog, 10)), Rect::fromSize(70, 6, 150, 24));
    Rect r = windowRect(dialog);
    Rect screen = screenRect();
    // On a screen 800 wide starting at 0, the left edge would be (800 - 320) / 2 = 240.
    EXPECT_EQ(r.left, screen.left + (screen.width() - 320) / 2) << "DS_CENTER";
    // The offset is the template's 70 alone, so the window rectangle and the client area share
    // their left edge.
    EXPECT_EQ(windowRect(getDlgItem(dialog, 10)).left, r.left + 70);
    EXPECT_EQ(screenToClient(dialog, clientToScreen(dialog, Point{3, 4})), (Point{3, 4}));
    showWindow(dialog, SW_SHOW);
    // Showing the dialog makes control 10 visible, but 13 keeps its own hidden flag from NOT
    // WS_VISIBLE.
    EXPECT_TRUE(isWindowVisible(getDlgItem(dialog, 10)));
    EXPECT_FALSE(isWindowVisible(getDlgItem(dialog, 13)));
}

// The scan thread's way of working: it changes controls directly while the interface runs.
TEST_F(Windows, WorkerChangesReachTheModelAtOnceAndTheScreenWhenTheLoopRuns) {
    Hwnd dialog = createDialogIndirect(sample(), Hwnd{}, nullptr);
    ASSERT_TRUE(dialog);
    Hwnd combo = getDlgItem(dialog, 11);
    std::thread worker([&] {
        setItemText(dialog, 10, "from the worker");
        enableItem(dialog, 14, true);
        showItem(dialog, 13, true);
        checkDlgButton(dialog, 12, BST_CHECKED);
        listAdd(combo, "first", 7);
        listAdd(combo, "second", 9);
        listSelect(combo, 1);
        setPos(getDlgItem(dialog, 15), 30);
    });
    // The interface thread pumps nothing before this join. If any of the worker's setters waited
    // for the interface thread, the test would hang here.
    worker.join();
    // the model has it now, whatever the widgets show
    EXPECT_EQ(itemText(dialog, 10), "from the worker");
    // Controls 14 and 13 started disabled and hidden, so these answers can only come from the
    // worker's changes.
    EXPECT_TRUE(isWindowEnabled(getDlgItem(dialog, 14)));
    EXPECT_TRUE(isWindowShown(getDlgItem(dialog, 13)));
    EXPECT_EQ(isDlgButtonChecked(dialog, 12), BST_CHECKED);
    EXPECT_EQ(listSelection(combo), 1);
    // Index 1 is the second entry added, whose data is 9; the selection must bring the matching
    // text "second" to the widget further down.
    EXPECT_EQ(listData(combo, 1), 9u);
    EXPECT_EQ(pos(getDlgItem(dialog, 15)), 30);
    // Pumping carries the model's state over to the widgets. From here on the checks read what is
    // rendered, not the model.
    pumpMessages();
    auto text = testing::rendered(getDlgItem(dialog, 10));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, "from the worker");
    EXPECT_TRUE(testing::rendered(getDlgItem(dialog, 14))->enabled);
    EXPECT_TRUE(testing::rendered(getDlgItem(dialog, 13))->visible);
    EXPECT_EQ(testing::rendered(getDlgItem(dialog, 12))->check, 1);
    auto list = testing::rendered(combo);
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(list->selection, 1);
    EXPECT_EQ(list->text, "second");
    EXPECT_EQ(testing::rendered(getDlgItem(dialog, 15))->pos, 30);
}

// Checks that a send across threads blocks its caller, runs the procedure on the window's thread
// and brings the result back.
TEST_F(Windows, SendFromAWorkerWaitsUntilTheInterfaceThreadHandledIt) {
    std::thread::id handledOn;
    std::atomic<bool> handlerDone{false};
    DestroyAllOnExit guard;
    Hwnd window = plainWindow([&](Hwnd, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
        if (m != WM_USER + 1)
            return 0;
        handledOn = std::this_thread::get_id();
        // The delay widens the gap between receiving and finishing the message. A send that
        // returned too early would find `handlerDone` still false.
        std::this_thread::sleep_for(30ms);
        handlerDone = true;
        return static_cast<LRESULT>(w + l);
    });
    ASSERT_TRUE(window);
    std::atomic<LRESULT> result{0};
    std::atomic<bool> returned{false};
    bool doneWhenReturned = false;
    std::thread worker([&] {
        result = sendMessage(window, WM_USER + 1, 40, 2);
        // Sampled on the worker directly after the send; reading the flag later on the main thread
        // would prove nothing about the order.
        doneWhenReturned = handlerDone;
        returned = true;
    });
    // The main thread has to pump before it joins: the worker is waiting for this thread to handle
    // the message, so joining first would deadlock.
    EXPECT_TRUE(pumpMessagesUntil([&] { return returned.load(); }, 5000));
    worker.join();
    // The handler returns 40 + 2, and being nonzero the 42 passes through `plainWindow` without
    // reaching the default procedure.
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(doneWhenReturned);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    // a window that is gone answers 0 at once
    destroyWindow(window);
    // Nothing pumps during this join, so the send to the destroyed window must return without help
    // from the interface thread. The earlier 42 has to be overwritten by 0.
    std::thread late([&] { result = sendMessage(window, WM_USER + 1, 1, 1); });
    late.join();
    EXPECT_EQ(result, 0);
}

TEST_F(Windows, PostedMessagesArriveInOrderAndBroadcastsReachEveryTopLevelWindow) {
    std::vector<uint32_t> seen;
    int bHeard = 0;
    DestroyAllOnExit guard;
    Hwnd a = plainWindow(
        [&](Hwnd, uint32_t m, WPARAM w, LPARAM) -> LRESULT {
            // Messages below WM_USER, such as those of creation, are skipped. A post of WM_USER +
            // 7 is stored as 7, and the broadcast with wParam 5 as 1005, so the two kinds cannot
            // be confused.
            if (m >= WM_USER)
                seen.push_back(m == WM_APP ? 1000 + uint32_t(w) : m - WM_USER);
            return 0;
        },
        "TestOrderA");
    Hwnd b = plainWindow(
        [&](Hwnd, uint32_t m, WPARAM, LPARAM) -> LRESULT {
            if (m == WM_APP)
                ++bHeard;
            return 0;
        },
        "TestOrderB");
    std::thread worker([&] {
        for (uint32_t i = 0; i < 100; ++i)
            postMessage(a, WM_USER + i);
        // Posted after the hundred numbered messages by the same thread, so it must also arrive
        // after them, as entry 100 of the log.
        postMessage(HWND_BROADCAST, WM_APP, 5);
    });
    worker.join();
    EXPECT_TRUE(seen.empty()) << "posted, not sent";
    pumpMessagesUntil([&] { return seen.size() == 101; }, 5000);
    ASSERT_EQ(seen.size(), 101u);
    for (uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
    EXPECT_EQ(seen[100], 1005u);
    EXPECT_EQ(bHeard, 1);
    // A post to an unknown handle is refused at once by its return value.
    EXPECT_FALSE(postMessage(Hwnd{12345678}, WM_USER)) << "no such window";
    EXPECT_EQ(registerWindowMessage("Tray for Book"), registerWindowMessage("Tray for Book"));
    // Equal strings share one number and different strings get different ones. Registered messages
    // start at 0xC000, above the WM_USER and WM_APP ranges, so they cannot collide with a window's
    // private messages.
    EXPECT_GE(registerWindowMessage("Tray for Book"), 0xC000u);
    EXPECT_NE(registerWindowMessage("/opt/a/"), registerWindowMessage("/opt/b/"));
    (void)b;
}

TEST_F(Windows, TimersTickByIdUntilKilledAndDieWithTheirWindow) {
    std::map<uintptr_t, int> ticks;
    DestroyAllOnExit guard;
    Hwnd window = plainWindow([&](Hwnd, uint32_t m, WPARAM w, LPARAM) -> LRESULT {
        // wParam holds the timer's id, so each timer is counted separately.
        if (m == WM_TIMER)
            ++ticks[w];
        return 0;
    });
    ASSERT_TRUE(setTimer(window, 809, 5));
    // The long period keeps this timer silent while the short one makes its three ticks; a tick
    // here would mean that ids or periods were mixed up.
    ASSERT_TRUE(setTimer(window, 39014, 1000));
    EXPECT_EQ(timerPeriod(window, 809), 5u);
    pumpMessagesUntil([&] { return ticks[809] >= 3; }, 5000);
    EXPECT_GE(ticks[809], 3);
    EXPECT_EQ(ticks[39014], 0);
    EXPECT_TRUE(killTimer(window, 809));
    // The second kill reports that no such timer is left.
    EXPECT_FALSE(killTimer(window, 809));
    EXPECT_FALSE(timerPeriod(window, 809));
    int after = ticks[809];
    // The condition never holds, so this pumps for the whole 40 and gives a surviving timer of
    // period 5 several chances to tick.
    pumpMessagesUntil([] { return false; }, 40);
    EXPECT_EQ(ticks[809], after);
    // setting an id again restarts it with its new period, from any thread
    std::thread([&] { setTimer(window, 39014, 5); }).join();
    pumpMessagesUntil([&] { return ticks[39014] >= 2; }, 5000);
    EXPECT_GE(ticks[39014], 2);
    std::thread([&] { killTimer(window, 39014); }).join();
    // Ticks that were already queued when the timer was killed may still arrive, so they are
    // drained before the count is taken.
    pumpMessages();
    int stopped = ticks[39014];
    pumpMessagesUntil([] { return false; }, 40);
    EXPECT_EQ(ticks[39014], stopped);
    setTimer(window, 1, 5);
    destroyWindow(window);
    // The timer was never killed explicitly; destroying its window must have removed it.
    EXPECT_FALSE(timerPeriod(window, 1));
    pumpMessagesUntil([] { return false; }, 30); // nothing may reach the destroyed window
}

// The main window is a modal dialog; the scan settings dialog runs modally on top of it.
TEST_F(Windows, ModalLoopsNestAndDisableTheirOwners) {
    Hwnd outer, inner;
    bool outerDisabledDuringInner = false;
    // Neither dialog ends with -5, so an inner dialog that never ran cannot pass for a result.
    intptr_t innerResult = -5;
    DlgProc innerProc = [&](Hwnd h, uint32_t m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_INITDIALOG) {
            inner = h;
            // Posting puts the real work off until the dialog's modal loop dispatches it, after
            // initialisation has finished. The outer dialog does the same.
            postMessage(h, WM_USER);
        } else if (m == WM_USER) {
            // Both must hold while the inner dialog is up: the owner takes no input, yet its own
            // loop is still running further down the stack.
            outerDisabledDuringInner = !isWindowEnabled(outer) && isModalLoopRunning(outer);
            endDialog(h, 7);
        }
        return 0;
    };
    DlgProc outerProc = [&](Hwnd h, uint32_t m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_INITDIALOG) {
            outer = h;
            postMessage(h, WM_USER);
        } else if (m == WM_USER) {
            // This call blocks inside the outer dialog's message handler until the inner one ends
            // with 7, which is how the loops come to nest.
            innerResult = dialogBoxIndirect(sample(), h, innerProc);
            EXPECT_TRUE(isWindowEnabled(h)) << "enabled again after the inner dialog";
            EXPECT_FALSE(isWindow(inner)) << "the inner dialog is destroyed";
            // The join runs on the interface thread, so `endDialog` must return without waiting
            // for that thread to pump.
            std::thread([h] { endDialog(h, 3); }).join(); // ended from another thread
        }
        return 0;
    };
    intptr_t result = dialogBoxIndirect(sample(), Hwnd{}, outerProc);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(innerResult, 7);
    EXPECT_TRUE(outerDisabledDuringInner);
    EXPECT_FALSE(isWindow(outer));
    // A missing template gives -1 instead of a dialog's result, and `outerProc` is never started.
    EXPECT_EQ(dialogBox(99999, Hwnd{}, outerProc), -1) << "no such template";
}

TEST_F(Windows, ADialogEndedDuringItsInitialisationIsNeverShown) {
    bool everShown = false;
    intptr_t r =
        dialogBoxIndirect(sample(), Hwnd{}, [&](Hwnd h, uint32_t m, WPARAM, LPARAM) -> LRESULT {
            if (m == WM_INITDIALOG)
                endDialog(h, 11);
            // Checked on each message the procedure receives, so a brief showing between the early
            // end and the destruction would be caught as well. The result 11 must still reach the
            // caller.
            everShown = everShown || isWindowShown(h);
            return 0;
        });
    EXPECT_EQ(r, 11);
    EXPECT_FALSE(everShown);
}

// Esc, Enter and the close box become commands; a child dialog leaves them to its top-level
// dialog, as the job panels leave them to the main window.
TEST_F(Windows, KeysAndTheCloseBoxBecomeCommands) {
    std::vector<int> commands;
    std::vector<int> panelCommands;
    DestroyAllOnExit guard;
    auto proc = [&](Hwnd, uint32_t m, WPARAM w, LPARAM) -> LRESULT {
        // The low word of wParam is the id of the control or command, which is all that is
        // compared later.
        if (m == WM_COMMAND)
            commands.push_back(int(loWord(w)));
        return 0;
    };
    Hwnd dialog = createDialogIndirect(sample(), Hwnd{}, proc);
    showWindow(dialog, SW_SHOW);
    auto panelTemplate =
        parseDialogTemplate("5 DIALOG 0, 0, 100, 60\nSTYLE WS_CHILD | WS_VISIBLE\nBEGIN\n"
                            "EDITTEXT 21, 4, 4, 80, 24\nEND\n");
    Hwnd panel = createDialogIndirect(*panelTemplate, dialog,
                                      [&](Hwnd, uint32_t m, WPARAM w, LPARAM) -> LRESULT {
                                          // The high word holds the notification code. Filtering
                                          // on it keeps other notifications from the edit field
                                          // out of the count, so only a command wrongly sent to
                                          // the panel would appear.
                                          if (m == WM_COMMAND && hiWord(w) == BN_CLICKED)
                                              panelCommands.push_back(int(loWord(w)));
                                          return 0;
                                      });
    ASSERT_TRUE(panel);
    EXPECT_TRUE(isWindowShown(panel));
    setFocus(getDlgItem(dialog, 10));
    testing::pressKey(dialog, VK_ESCAPE);
    testing::pressKey(dialog, VK_RETURN);
    // The focus is now inside the child dialog, but the next Escape must still reach the top-level
    // one.
    setFocus(getDlgItem(panel, 21));
    testing::pressKey(dialog, VK_ESCAPE);
    testing::closeWindow(dialog);
    // In order: Escape, Enter through the default button, Escape from within the panel, and the
    // close box, which reports the same command as Escape.
    EXPECT_EQ(commands, (std::vector<int>{IDCANCEL, IDOK, IDCANCEL, IDCANCEL}));
    EXPECT_TRUE(panelCommands.empty());
    EXPECT_TRUE(isWindow(dialog)) << "closing is the procedure's business";
    // with the default button disabled, Enter does nothing
    enableItem(dialog, IDOK, false);
    setFocus(getDlgItem(dialog, 10));
    testing::pressKey(dialog, VK_RETURN);
    // Still the four commands from before, so the disabled default button swallowed Enter.
    EXPECT_EQ(commands.size(), 4u);
}

TEST_F(Windows, AResizableWindowHearsOfEverySizeAndKeysNoControlTook) {
    std::vector<Size> sizes;
    std::vector<uint32_t> keys;
    DestroyAllOnExit guard;
    DialogTemplate t = sample();
    // `t` is this test's own copy, so the added frame and maximise box do not affect other tests.
    // The maximise system command checked below depends on WS_MAXIMIZEBOX.
    t.style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    Hwnd dialog = createDialogIndirect(t, Hwnd{}, [&](Hwnd, uint32_t m, WPARAM w, LPARAM l) {
        // WM_SIZE packs the client width into the low word of lParam and the height into the high
        // word.
        if (m == WM_SIZE)
            sizes.push_back(Size{pointParamX(l), pointParamY(l)});
        if (m == WM_KEYDOWN) {
            keys.push_back(static_cast<uint32_t>(w));
            // 'Z' is answered as handled and '0' as not handled; both must be logged once,
            // whatever the answer.
            return w == 'Z' ? 1 : 0;
        }
        return 0;
    });
    showWindow(dialog, SW_SHOW);
    EXPECT_TRUE(hasSystemCommand(dialog, SC_MAXIMIZE));
    // Set before the first resize, because the request for 100 by 100 below has to be raised to
    // this size.
    setMinimumTrackSize(dialog, Size{320, 200});
    // The user's resize (as the frame or the window manager gives it) and the program's own.
    ASSERT_TRUE(testing::resizeWindow(dialog, 500, 400));
    EXPECT_EQ(clientRect(dialog), (Rect{0, 0, 500, 400}));
    Rect r = windowRect(dialog);
    moveWindow(dialog, Rect::fromSize(r.left, r.top, 600, 450));
    // Never below the smallest size.
    ASSERT_TRUE(testing::resizeWindow(dialog, 100, 100));
    EXPECT_EQ(clientRect(dialog), (Rect{0, 0, 320, 200}));
    // Exactly three entries: each change reports once, whether it came from the user or the
    // program, and the last shows the limited 320 by 200 and not the requested 100 by 100.
    // Creating and showing the dialog must add none.
    EXPECT_EQ(sizes, (std::vector<Size>{{500, 400}, {600, 450}, {320, 200}}));

    // A key that a button leaves alone reaches the window's procedure; Escape stays a command.
    setFocus(getDlgItem(dialog, 12));
    testing::pressKey(dialog, 'Z');
    testing::pressKey(dialog, '0');
    EXPECT_EQ(keys, (std::vector<uint32_t>{'Z', '0'}));
}

TEST_F(Windows, QuitEndsTheLoopAndTheModalLoopsInside) {
    Hwnd window = plainWindow(nullptr);
    // The quit is posted from another thread before any loop runs, so it has to be kept until
    // `runMessageLoop` starts and returns its code.
    std::thread([] { postQuitMessage(5); }).join();
    EXPECT_EQ(runMessageLoop(), 5);
    EXPECT_FALSE(quitRequested()) << "the quit message is consumed";
    intptr_t r =
        dialogBoxIndirect(sample(), window, [](Hwnd h, uint32_t m, WPARAM, LPARAM) -> LRESULT {
            if (m == WM_INITDIALOG)
                postMessage(h, WM_USER);
            if (m == WM_USER)
                postQuitMessage(9);
            return 0;
        });
    // Nobody called `endDialog`, so the modal loop was ended by the quit and returns 0. It must
    // leave the request pending, for the outer loop to return 9 next.
    EXPECT_EQ(r, 0);
    EXPECT_EQ(runMessageLoop(), 9);
}

// A job panel's button keeps dispatching while a preview thread runs.
TEST_F(Windows, PumpingWhileAThreadRunsKeepsMessagesFlowing) {
    int ticks = 0;
    DestroyAllOnExit guard;
    Hwnd window = plainWindow([&](Hwnd, uint32_t m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_TIMER)
            ++ticks;
        return 0;
    });
    setTimer(window, 4641, 5);
    std::atomic<bool> busy{true};
    std::thread preview([&] {
        std::this_thread::sleep_for(80ms);
        busy = false;
    });
    // Timer messages are dispatched while this waits for the thread to clear the flag.
    EXPECT_TRUE(pumpMessagesUntil([&] { return !busy; }));
    preview.join();
    // A period of 5 allows about 16 ticks in 80 ms; asking for more than 3 leaves room for a slow
    // machine.
    EXPECT_GT(ticks, 3);
}

TEST_F(Windows, DestroyingGoesParentFirstThenChildrenAndFinalMessagesBottomUp) {
    std::vector<std::pair<int, uint32_t>> order;
    DestroyAllOnExit guard;
    WndProc proc = [&](Hwnd h, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
        // Windows are told apart by control id: the top-level window has 0, its child 2 and the
        // grandchild 3.
        if (m == WM_DESTROY || m == WM_NCDESTROY)
            order.emplace_back(controlId(h), m);
        return defWindowProc(h, m, w, l);
    };
    unregisterClass("TestTree");
    ASSERT_TRUE(registerClass(windowClass("TestTree", proc)));
    // Class names ignore case, here when creating and below in `findWindow`.
    Hwnd top = createWindow("testtree", "", WS_POPUP, Rect::fromSize(0, 0, 50, 50));
    Hwnd child = createWindow("TestTree", "", WS_CHILD, Rect::fromSize(0, 0, 20, 20), top, 2);
    Hwnd grandChild = createWindow("TestTree", "", WS_CHILD, Rect::fromSize(0, 0, 5, 5), child, 3);
    ASSERT_TRUE(grandChild);
    EXPECT_EQ(findWindow("TESTTREE"), top);
    // The refusal must leave the class and its three windows working, since the destruction below
    // still relies on their procedure.
    EXPECT_FALSE(unregisterClass("TestTree")) << "windows of the class still exist";
    ASSERT_TRUE(destroyWindow(top));
    using P = std::pair<int, uint32_t>;
    // WM_DESTROY travels down the tree as 0, 2, 3 and WM_NCDESTROY back up as 3, 2, 0. A parent's
    // final message therefore comes when its children are already finished.
    EXPECT_EQ(order, (std::vector<P>{{0, WM_DESTROY},
                                     {2, WM_DESTROY},
                                     {3, WM_DESTROY},
                                     {3, WM_NCDESTROY},
                                     {2, WM_NCDESTROY},
                                     {0, WM_NCDESTROY}}));
    EXPECT_FALSE(isWindow(child));
    // a stale handle in a worker's hands does nothing
    std::thread([&] {
        EXPECT_FALSE(setWindowText(child, "x"));
        EXPECT_FALSE(enableWindow(child, false));
        EXPECT_EQ(windowText(child), "");
    }).join();
    // The same call that failed before now succeeds, as the last window of the class is gone.
    EXPECT_TRUE(unregisterClass("TestTree"));
    EXPECT_FALSE(createWindow("TestTree", "", WS_POPUP, Rect{})) << "the class is gone";
}

TEST_F(Windows, AParentsFinalMessageCanUnregisterItsChildrensClass) {
    // A dialog that registers its child's class on opening and unregisters it on its final
    // message must find the class free again, or its next opening gets no child.
    DestroyAllOnExit guard;
    // Leftovers of either class would make the registrations below fail, so both are dropped
    // first.
    unregisterClass("TestKid");
    unregisterClass("TestHost");
    bool unregistered = false;
    ASSERT_TRUE(registerClass(
        windowClass("TestHost", [&](Hwnd h, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
            // This works only if the child no longer counts as a window of its class when the host
            // gets its final message.
            if (m == WM_NCDESTROY)
                unregistered = unregisterClass("TestKid");
            return defWindowProc(h, m, w, l);
        })));
    // The second round is the real check: registering "TestKid" again succeeds only if the first
    // host's destruction freed the name.
    for (int opening = 0; opening < 2; ++opening) {
        ASSERT_TRUE(
            registerClass(windowClass("TestKid",
                                      [](Hwnd h, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
                                          return defWindowProc(h, m, w, l);
                                      })))
            << "opening " << opening;
        Hwnd host = createWindow("TestHost", "", WS_POPUP, Rect::fromSize(0, 0, 50, 50));
        ASSERT_TRUE(createWindow("TestKid", "", WS_CHILD, Rect::fromSize(0, 0, 9, 9), host, 7));
        // Cleared after creation, so that a true value can only come from the destruction that
        // follows.
        unregistered = false;
        ASSERT_TRUE(destroyWindow(host));
        EXPECT_TRUE(unregistered) << "opening " << opening;
    }
    unregisterClass("TestHost");
}

TEST_F(Windows, CreateAnswersMinusOneAndTheWindowIsGone) {
    unregisterClass("TestRefuse");
    registerClass(windowClass("TestRefuse", [](Hwnd h, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
        // The creation parameter decides: 1 answers -1 and refuses the window, any other value
        // answers 0 and lets it live.
        if (m == WM_CREATE)
            return reinterpret_cast<CreateInfo*>(l)->createParam == 1 ? -1 : 0;
        return defWindowProc(h, m, w, l);
    }));
    // The last argument is the creation parameter. A refused creation must return an empty handle.
    EXPECT_FALSE(createWindow("TestRefuse", "", WS_POPUP, Rect{}, Hwnd{}, 0, 1));
    Hwnd ok = createWindow("TestRefuse", "", WS_POPUP, Rect{}, Hwnd{}, 0, 2);
    EXPECT_TRUE(ok);
    // WM_CLOSE's default destroys a window
    sendMessage(ok, WM_CLOSE);
    EXPECT_FALSE(isWindow(ok));
}

TEST_F(Windows, TopLevelStateSystemCommandsAndForeground) {
    Hwnd dialog = createDialogIndirect(sample(), Hwnd{}, nullptr);
    EXPECT_TRUE(hasSystemCommand(dialog, SC_CLOSE));
    removeSystemCommand(dialog, SC_CLOSE);
    EXPECT_FALSE(hasSystemCommand(dialog, SC_CLOSE));
    // A control has no system commands of its own, and the question is answered with false.
    EXPECT_FALSE(hasSystemCommand(getDlgItem(dialog, 10), SC_CLOSE));
    setWindowIcon(dialog, ImageRef::icon(100));
    EXPECT_EQ(windowIcon(dialog).id, 100u);
    showWindow(dialog, SW_SHOW);
    // Given a control, the call must act on the dialog that contains it.
    EXPECT_TRUE(setForegroundWindow(getDlgItem(dialog, 10)));
    EXPECT_EQ(foregroundWindow(), dialog) << "the top-level window comes forward";
    // The double negative asks for true: minimising a window that was already shown must report
    // success.
    EXPECT_FALSE(showWindow(dialog, SW_MINIMIZE) == false);
    EXPECT_TRUE(isIconic(dialog));
    showWindow(dialog, SW_RESTORE);
    EXPECT_FALSE(isIconic(dialog));
    EXPECT_TRUE(centreWindow(dialog));
    Rect r = windowRect(dialog);
    // Centring moves the window but keeps the template's width of 320.
    EXPECT_EQ(r.width(), 320);
    EXPECT_TRUE(moveWindow(dialog, Rect::fromSize(10, 20, 330, 210)));
    // The client area is as large as the rectangle given to `moveWindow`, so no frame is taken
    // off.
    EXPECT_EQ(clientRect(dialog), (Rect{0, 0, 330, 210}));
    setWindowData(dialog, 99);
    EXPECT_EQ(windowData(dialog), 99);
    Size units = dialogBaseUnits();
    // The units vary with the font, so only lower bounds are checked.
    EXPECT_GT(units.width, 3);
    EXPECT_GT(units.height, 8);
}

} // namespace
} // namespace pm::ui::test
