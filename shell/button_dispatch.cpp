// What each of the scanner's front-panel buttons does, and the lamps that show it.
#include <sys/stat.h>

#include <string>

#include "platform/ui/resources.h"
#include "platform/ui/shell_dialogs.h"
#include "platform/ui/window.h"
#include "settings/job_info.h"
#include "settings/program_settings.h"
#include "shell/buttons.h"
#include "shell/libraries.h"
#include "shell/tray_internal.h"

namespace pm::shell {

namespace {

using namespace pm::ui;

constexpr int kStringPaperQuestion = 73, kStringWindowBusy = 74, kStringPreviewBusy = 75,
              kStringNoSuite = 95;
constexpr int kDeleteCommand = 1032;

// The scan lamp that blinks while its page is scanned.
struct Blink {
    uint8_t lamp = 0;
    // Page counts at the moment of the press. BlinkScanLamp compares later counts with them to see
    // whether a page was started and whether one was saved.
    int savedBefore = 0;
    int startedBefore = 0;
    bool lit = true;
    int idleTicks = 0;
} blink;

// An unset hook counts as 0 at the press and at each tick, so it never looks like progress.
int hookCount(const std::function<int()>& hook) {
    return hook ? hook() : 0;
}

const MainWindowHooks& hooks() {
    return Tray().hooks;
}

bool mainOpen() {
    return HookTrue(hooks().open);
}

void setMode(ColorMode mode) {
    TheJobInfo().currentJob.mode = static_cast<int32_t>(mode);
}

bool fileExists(const char* path) {
    struct stat st {};
    return path[0] && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void openProgram() {
    postMessage(TheTrayWindow(), WM_USER, 1);
}

// The main window counts as open but is gone (being opened or closed): the press is refused.
bool guardRefuses(bool preview) {
    // With the main window closed the press goes through, because the caller then opens the
    // program.
    if (!mainOpen() || isWindow(HookWindow(hooks().window)))
        return false;
    messageBox({}, loadString(preview ? kStringPreviewBusy : kStringWindowBusy), ProductCaption(),
               MB_ICONINFORMATION);
    return true;
}

// Within a group of three (modes or scans): the others' lamps off, this one's on.
void lightInGroup(int first, int index) {
    const uint8_t own = TheButtonTable()[index].lamp;
    // A button without a lamp leaves its group alone, so the lamp lit before stays on.
    if (!own)
        return;
    // `first` is 0 for the modes and 3 for the scans. GrayScan has index 4, so lamps 3 and 5 of
    // the table go off before lamp 4 goes on.
    for (int i = first; i < first + 3; ++i)
        if (i != index)
            SwitchLamp(TheButtonTable()[i].lamp, false);
    SwitchLamp(own, true);
}

void startBlink(uint8_t lamp) {
    if (!LampsShowStatus() || !lamp)
        return;
    // Drops the counts and idle ticks of an earlier blink. `lit` starts true because the callers
    // have already switched the lamp on, so the first busy tick turns it off.
    blink = {};
    blink.lamp = lamp;
    blink.savedBefore = hookCount(hooks().savedPageCount);
    blink.startedBefore = hookCount(hooks().pagesStarted);
    setTimer(TheTrayWindow(), kLampBlinkTimer, 500);
}

void paperFunction(uint8_t paperLamp) {
    const Hwnd main = HookWindow(hooks().window);
    if (!fileExists(TheProgramSettings().suiteLauncherPath)) {
        messageBox(main, loadString(kStringNoSuite), ProductCaption(), MB_ICONQUESTION);
        return;
    }
    if (paperLamp) {
        AllLampsOff();
        SwitchLamp(paperLamp, true);
    }
    const std::string text = FormatProductText(loadString(kStringPaperQuestion),
                                               TheProgramSettings().programName, false);
    // The question appears only while the main window is open. With it closed the && stops early
    // and the program ends without asking.
    if (mainOpen() &&
        messageBox(main, text, ProductCaption(), MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
        SwitchLamp(paperLamp, false);
        SwitchLamp(LampOf(Button::BookFunction), true);
        return;
    }
    Trace("paper button: the program ends");
    destroyWindow(TheTrayWindow());
}

} // namespace

void DispatchButton(uint8_t code) {
    // Undefined table entries hold code 0, so a 0 let through would match the first of them.
    if (code == 0)
        return;
    const auto& table = TheButtonTable();
    int index = 0;
    // The bound is tested before the entry is read, so an unknown code stops at kButtonCount
    // without reading past the table.
    while (index < kButtonCount && table[index].code != code)
        ++index;
    if (index == kButtonCount)
        return;
    const uint8_t lamp = table[index].lamp;
    const Hwnd main = HookWindow(hooks().window);
    static constexpr ColorMode kModes[3] = {ColorMode::Color, ColorMode::Gray, ColorMode::BW};
    Trace("button " + std::to_string(index) + " (code " + std::to_string(code) + ")");

    switch (static_cast<Button>(index)) {
    case Button::ColorMode:
    case Button::GrayMode:
    case Button::BwMode:
        // The first three Button values double as indexes into kModes, so reordering the enum
        // would change the mode a button sets.
        lightInGroup(0, index);
        setMode(kModes[index]);
        if (mainOpen())
            postMessage(main, WM_USER, 2);
        else
            openProgram();
        break;
    case Button::ColorScan:
    case Button::GrayScan:
    case Button::BwScan:
        if (guardRefuses(false))
            return;
        lightInGroup(3, index);
        // The scan buttons follow the mode buttons in the same order: GrayScan is 4, and 4 - 3 = 1
        // picks Gray.
        setMode(kModes[index - 3]);
        if (mainOpen()) {
            // Must come before the message: sendMessage returns only after the main window has
            // handled it, and counts taken then could already include the new page.
            startBlink(lamp);
            sendMessage(main, WM_USER, 1);
        } else {
            openProgram();
        }
        break;
    case Button::Preview:
        setMode(ColorMode::Color);
        if (guardRefuses(true))
            return;
        SwitchLamp(lamp, true);
        if (mainOpen())
            postMessage(main, WM_USER, 3);
        else
            openProgram();
        break;
    case Button::StartScan:
        setMode(ColorMode::Color);
        if (guardRefuses(false))
            return;
        SwitchLamp(lamp, true);
        if (mainOpen()) {
            startBlink(lamp);
            postMessage(main, WM_USER, 1);
        } else {
            openProgram();
        }
        break;
    case Button::BookScanManager:
    case Button::Wayleaf:
        setMode(ColorMode::Color);
        SwitchLamp(lamp, true);
        if (mainOpen())
            setForegroundWindow(main);
        else
            openProgram();
        break;
    case Button::BookFunction:
        if (lamp) {
            AllLampsOff();
            SwitchLamp(lamp, true);
        }
        break;
    case Button::PaperFunction:
        paperFunction(lamp);
        break;
    case Button::Delete:
        if (main)
            sendMessage(main, WM_COMMAND, kDeleteCommand);
        break;
    }
}

void BlinkScanLamp() {
    if (HookTrue(hooks().scanBusy)) {
        blink.lit = !blink.lit;
        SwitchLamp(blink.lamp, blink.lit);
        return;
    }
    const bool started = hookCount(hooks().pagesStarted) != blink.startedBefore;
    // A scan that never started (a refused prefix, say) leaves the lamp as the press lit it.
    if (!started && ++blink.idleTicks < 6)
        return;
    killTimer(TheTrayWindow(), kLampBlinkTimer);
    // With 4 pages saved at the press, a count of 5 leaves the lamp on and a count still at 4
    // turns it off.
    if (started)
        SwitchLamp(blink.lamp, hookCount(hooks().savedPageCount) > blink.savedBefore);
    // The lamp id is 0 again, so a tick that still arrives after killTimer switches nothing.
    blink = {};
}

} // namespace pm::shell
