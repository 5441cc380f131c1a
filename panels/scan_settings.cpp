// The scan settings dialog and its four pages. Every page edits `CurrentJob` (or, for
// continuous scanning, the program settings) at once and asks the modified preview to follow;
// the dialog keeps what they held at opening, so Cancel puts it back and only OK lets the
// panel copy the edits into the job. The colour mode follows the page shown while the dialog
// runs and is given back when it closes: looking at the black-and-white page does not switch
// the job to black and white.
#include "panels/scan_settings.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <string>

#include "panels/panel_common.h"
#include "panels/panel_rules.h"
#include "panels/settings_preview.h"
#include "platform/core/process.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell_dialogs.h"
#include "platform/ui/window.h"
#include "scanrun/window/main_window_state.h"
#include "settings/program_settings.h"
#include "settings/registry_values.h"
#include "settings/settings_root.h"
#include "shell/libraries.h"

namespace pm::panels {

using namespace pm::ui;

namespace {

constexpr uint32_t kDialogTemplate = 193;
constexpr uint32_t kPageTemplates[4] = {119, 126, 127, 339};
constexpr uint32_t kTabIcons[4] = {129, 130, 131, 353};
constexpr uint32_t kTabTips[4] = {1, 2, 3, 181};
// Indexed by tab: page 0 is colour with mode 2, page 1 gray with mode 1, page 2 black and white
// with mode 0. The continuous page has no entry, so a tab must be below `kContinuousTab` before it
// is used as an index here or in `kModeKeys`.
constexpr int kModeOfTab[3] = {2, 1, 0};
constexpr const char* kModeKeys[3] = {"\\Default\\COLOR", "\\Default\\GRAY", "\\Default\\BW"};
constexpr uint32_t kArrowIcon = 357;
constexpr int kContinuousTab = 3;

// What one run of the dialog needs to remember. It lives on the stack of `RunScanSettingsDialog`
// and is reached through `opened`, so no handler may keep a pointer into it after the dialog ends.
struct Opened {
    Hwnd dialog;
    std::array<Hwnd, 4> pages{};
    JobSettings job{}; // `CurrentJob` at opening
    bool continueScan = false;
    uint32_t continueInterval = 0;
    std::string defaultFolder;
    std::vector<uint32_t> resolutions;
    // Per tone page, the value a refused entry falls back to. It starts as the job's own
    // resolution and moves on with each accepted choice or typed number.
    std::array<uint32_t, 3> lastGoodResolution{};
};

// Non-null just while the dialog runs. It also serves as the guard against a second dialog being
// started over the first.
Opened* opened = nullptr;
// The open dialog once its pages and previews exist: what other threads may look at.
std::atomic<uint32_t> readyDialog{0};
// A folder was chosen in this dialog during this run of the program.
bool folderChosen = false;

JobSettings& Current() {
    return TheJobInfo().currentJob;
}

// The tab is found by comparing handles, so it is known from the moment WM_INITDIALOG stores the
// page until `Close` empties the slot; outside that span the answer is -1.
int TabOf(Hwnd page) {
    if (!opened)
        return -1;
    for (int i = 0; i < 4; ++i)
        if (opened->pages[i] == page)
            return i;
    return -1;
}

// The resolution field of page 0..2.
uint32_t& Resolution(int tab) {
    // Anything other than 0 or 1 falls through to black and white, so callers must keep the
    // continuous tab out.
    JobSettings& job = Current();
    return tab == 0 ? job.color.resolution : tab == 1 ? job.gray.resolution : job.bw.resolution;
}

// Posted rather than sent: the rebuild runs once the current handler has returned, and reads the
// job as that handler left it.
void RefreshModified() {
    postMessage(ModifiedView(), kRebuildView);
}

// The text form of the value is tried first, then the numeric form. A stored 0 counts as no entry,
// and an empty result leaves the page's list with just the entry for a number of one's own.
std::vector<uint32_t> ReadResolutionList() {
    const reg::Key& product = TheSettingsRoot().productKey();
    char text[300] = {};
    if (ReadText(product, "Reflection DPI", text))
        return ParseResolutionList(text);
    // An installation that kept a single number offers that one.
    if (const std::optional<uint32_t> one = ReadNumber(product, "Reflection DPI"); one && *one)
        return {*one};
    return {};
}

// Both limits are inclusive. When the scanner reports nothing usable (no source, a lowest value of
// 0, or a highest below the lowest), nearly every number is let through; the upper end stops one
// short of `kOwnResolution`, because that value marks the "own number" entry and must not become a
// real resolution.
std::pair<uint32_t, uint32_t> ScannerLimits() {
    const PmScannerInfo* info = shell::TheLibraries().scannerInfo;
    const PmScanSourceInfo* glass = info ? info->sources[0] : nullptr;
    if (!glass || glass->lowestDpi == 0 || glass->highestDpi < glass->lowestDpi)
        return {1, kOwnResolution - 1};
    return {glass->lowestDpi, glass->highestDpi};
}

// ---- page contents ------------------------------------------------------------------------

void FillResolution(Hwnd page, int tab) {
    Hwnd list = getDlgItem(page, kPageResolutionList);
    listReset(list);
    const uint32_t resolution = Resolution(tab);
    int selection = -1;
    for (uint32_t r : opened->resolutions) {
        const int index = listAdd(list, std::to_string(r), r);
        if (r == resolution && selection < 0)
            selection = index;
    }
    const int own = listAdd(list, loadString(43), kOwnResolution);
    listSelect(list, selection < 0 ? own : selection);
    setItemInt(page, kPageResolutionText, static_cast<int>(resolution));
    // The read-only style is more than appearance: `CheckTypedResolution` takes it as the sign
    // that the number came from the list and needs no check.
    setReadOnly(getDlgItem(page, kPageResolutionText), selection >= 0);
    opened->lastGoodResolution[tab] = resolution;
}

// One slider with its text field and inclusive range. `hundredths` sends the value through
// `ScaleText` for display; the stored value stays an integer.
struct Bar {
    int id, textId, low, high;
    bool hundredths;
};

std::string BarText(const Bar& bar, int value) {
    return bar.hundredths ? ScaleText(static_cast<uint32_t>(value)) : std::to_string(value);
}

constexpr Bar kBars[] = {
    {kPageBrightness, kPageBrightnessText, -100, 100, false},
    {kPageContrast, kPageContrastText, -100, 100, false},
    {kPageGamma, kPageGammaText, 1, 400, true},
    {kPageSaturation, kPageSaturationText, -100, 100, false},
};

const Bar* BarOf(int id) {
    for (const Bar& bar : kBars)
        if (bar.id == id)
            return &bar;
    return nullptr;
}

// The field a bar of page `tab` edits; null where the page has no such bar.
int32_t* BarField(int tab, int id) {
    JobSettings& job = Current();
    if (tab == 2)
        return id == kPageBrightness ? &job.bw.brightness : nullptr;
    ToneScanSettings& tone = tab == 0 ? job.color : job.gray;
    switch (id) {
    case kPageBrightness:
        return &tone.brightness;
    case kPageContrast:
        return &tone.contrast;
    case kPageGamma:
        return &tone.gamma;
    case kPageSaturation:
        return tab == 0 ? &tone.baohe : nullptr;
    default:
        return nullptr;
    }
}

// The range is set before the position so that the position is judged against this bar's limits.
// Just the displayed text is clamped here: a stored brightness of 150 reads as 100, while the job
// keeps 150 until the slider is used.
void ShowBar(Hwnd page, const Bar& bar, int value) {
    Hwnd control = getDlgItem(page, bar.id);
    setRange(control, bar.low, bar.high);
    setPageSize(control, 10);
    setPos(control, value);
    setItemText(page, bar.textId, BarText(bar, std::clamp(value, bar.low, bar.high)));
}

// Loads a tone page from the job, both when the page is created and after its defaults are
// restored.
void FillTonePage(Hwnd page, int tab) {
    FillResolution(page, tab);
    if (tab < 2) {
        const ToneScanSettings& tone = tab == 0 ? Current().color : Current().gray;
        std::vector<ListItem> items;
        // Levels 0 to 3 take their names from strings 37 to 40, and the level itself is the item's
        // data.
        for (uint32_t level = 0; level < 4; ++level)
            items.push_back({loadString(37 + level), level});
        FillList(page, kPageDescreen, items, static_cast<uint32_t>(tone.descreen));
        if (tab == 1)
            checkDlgButton(page, kPageSaturation, tone.autoDensity ? BST_CHECKED : BST_UNCHECKED);
    }
    // A bar is filled when the mode has a field for it and the page's template has the control.
    for (const Bar& bar : kBars)
        if (const int32_t* field = BarField(tab, bar.id); field && getDlgItem(page, bar.id))
            if (!(tab == 1 && bar.id == kPageSaturation))
                ShowBar(page, bar, *field);
}

void FillContinuousPage(Hwnd page) {
    const ProgramSettings& program = TheProgramSettings();
    checkDlgButton(page, kPageContinue, program.continueScan ? BST_CHECKED : BST_UNCHECKED);
    const int low = static_cast<int>(program.continueScanMin);
    // A maximum below the minimum is raised to it, because `std::clamp` needs an ordered range. A
    // minimum of 5 with a maximum of 3 gives the range 5 to 5.
    const int high = static_cast<int>(std::max(program.continueScanMax, program.continueScanMin));
    // An interval of 0 counts as not set and shows the minimum. The program setting itself is not
    // changed by showing it.
    const int at =
        program.continueScanInterval ? static_cast<int>(program.continueScanInterval) : low;
    createUpDown(page, kPageIntervalSpin, getDlgItem(page, kPageInterval), low, high,
                 std::clamp(at, low, high));
    setItemInt(page, kPageInterval, std::clamp(at, low, high));
}

// ---- page commands ----------------------------------------------------------------------------

void ChooseResolution(Hwnd page, int tab) {
    Hwnd list = getDlgItem(page, kPageResolutionList);
    const uint32_t value = listData(list, listSelection(list)).value_or(kOwnResolution);
    Hwnd text = getDlgItem(page, kPageResolutionText);
    if (value == kOwnResolution) {
        setReadOnly(text, false);
        setFocus(text);
        setEditSelection(text, 0, -1);
        return;
    }
    setReadOnly(text, true);
    Resolution(tab) = value;
    opened->lastGoodResolution[tab] = value;
    setItemInt(page, kPageResolutionText, static_cast<int>(value));
}

// The typed resolution on leaving the field: one the scanner cannot scan at is refused.
bool CheckTypedResolution(Hwnd page, int tab, bool keepFocus) {
    Hwnd text = getDlgItem(page, kPageResolutionText);
    if (windowStyle(text) & ES_READONLY)
        return true;
    const auto [low, high] = ScannerLimits();
    const std::optional<int> typed = itemInt(page, kPageResolutionText);
    if (typed && *typed >= static_cast<int>(low) && *typed <= static_cast<int>(high)) {
        Resolution(tab) = static_cast<uint32_t>(*typed);
        opened->lastGoodResolution[tab] = static_cast<uint32_t>(*typed);
        return true;
    }
    if (!keepFocus)
        return false;
    messageBeep();
    setItemInt(page, kPageResolutionText, static_cast<int>(opened->lastGoodResolution[tab]));
    setEditSelection(text, 0, -1);
    setFocus(text);
    return false;
}

// Turns a scroll message into a new value for the slider and for the job field behind it. A
// control that is no bar of this page has no field and is ignored.
void Scroll(Hwnd page, int tab, Hwnd control, uint32_t code, int thumb) {
    const Bar* bar = BarOf(controlId(control));
    int32_t* field = bar ? BarField(tab, bar->id) : nullptr;
    if (!field)
        return;
    const int value = ApplyScaleRule(pos(control), code, thumb, bar->low, bar->high, 10);
    // The field is compared as well as the slider, since the two can differ when the job held a
    // value out of range. With 150 stored and the slider at 100, a message that yields 100 moves
    // nothing on screen but still writes 100 to the job.
    if (value == pos(control) && value == *field)
        return;
    setPos(control, value);
    *field = value;
    setItemText(page, bar->textId, BarText(*bar, value));
    RefreshModified();
}

// The job's scan parameter key of a mode exists.
bool ModeKeyExists(int tab) {
    const std::string path =
        std::string(JobKeyWord(static_cast<JobType>(TheJobInfo().purpose))) + kModeKeys[tab];
    return static_cast<bool>(TheSettingsRoot().productKey().openSubKey(path, reg::Access::Read));
}

// Resets just the page shown. The continuous page reads its defaults from the registry, while a
// tone page gets the fixed values below, and then only if its mode key exists; without the key its
// settings stay as they are.
void RestorePageDefaults(Hwnd page, int tab) {
    if (tab == kContinuousTab) {
        ProgramSettings& program = TheProgramSettings();
        reg::Key key =
            TheSettingsRoot().productKey().openSubKey("Default Job Info", reg::Access::Read);
        // The present value is passed as the fallback, so a missing number leaves that setting
        // unchanged.
        program.continueScanMax = ReadNumber(key, "continue scan Max", program.continueScanMax);
        program.continueScanMin = ReadNumber(key, "continue scan Min", program.continueScanMin);
        program.continueScanInterval =
            ReadNumber(key, "continue scan Current", program.continueScanInterval);
        // Unlike the numbers above, a missing flag falls back to 0, and any value other than 1
        // turns continuous scanning off.
        program.continueScan = ReadNumber(key, "continue scan", 0) == 1;
        FillContinuousPage(page);
    } else if (ModeKeyExists(tab)) {
        JobSettings& job = Current();
        if (tab == 2) {
            job.bw = BwScanSettings{300, 0};
        } else {
            ToneScanSettings& tone = tab == 0 ? job.color : job.gray;
            tone.resolution = 300;
            tone.descreen = 0;
            tone.brightness = 0;
            tone.contrast = 0;
            tone.gamma = 100;
            tone.baohe = 0;
            tone.autoDensity = 1;
        }
        // Refilling also resets `lastGoodResolution`, so a number refused later goes back to 300
        // and not to the resolution held before the reset.
        FillTonePage(page, tab);
    }
    RefreshModified();
}

LRESULT PageCommand(Hwnd page, int tab, int id, uint32_t code) {
    switch (id) {
    case kPageResolutionList:
        if (code == CBN_SELCHANGE)
            ChooseResolution(page, tab);
        return 1;
    case kPageResolutionText:
        if (code == EN_KILLFOCUS)
            CheckTypedResolution(page, tab, true);
        return 1;
    case kPageDescreen:
        if (code == CBN_SELCHANGE && tab < 2) {
            const uint32_t level = SelectedValue(page, kPageDescreen, 0);
            (tab == 0 ? Current().color : Current().gray).descreen = static_cast<int32_t>(level);
            RefreshModified();
        }
        return 1;
    case kPageSaturation: // the Gray page's "Auto Density"
        // On the colour page this id is a slider, whose movement arrives as WM_HSCROLL, so a
        // command from it changes nothing.
        if (tab == 1) {
            Current().gray.autoDensity =
                isDlgButtonChecked(page, kPageSaturation) == BST_CHECKED ? 1 : 0;
            RefreshModified();
        }
        return 1;
    case kPageContinue:
        TheProgramSettings().continueScan = isDlgButtonChecked(page, kPageContinue) == BST_CHECKED;
        return 1;
    case kPageDefaults:
        RestorePageDefaults(page, tab);
        return 1;
    default:
        return 0;
    }
}

LRESULT PageProc(Hwnd page, uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        const int tab = static_cast<int>(lParam);
        // Stored before the page is filled, so that notifications raised by filling its controls
        // can already find their tab through `TabOf`.
        opened->pages[tab] = page;
        if (tab == kContinuousTab)
            FillContinuousPage(page);
        else
            FillTonePage(page, tab);
        return 1;
    }
    case WM_COMMAND:
        return PageCommand(page, TabOf(page), static_cast<int>(loWord(wParam)), hiWord(wParam));
    case WM_HSCROLL:
        // The thumb position travels as a signed 16-bit number: the bars reach below 0.
        Scroll(page, TabOf(page), hwndFromParam(lParam), loWord(wParam),
               static_cast<int16_t>(hiWord(wParam)));
        return 1;
    case WM_VSCROLL:
        if (hwndFromParam(lParam) == getDlgItem(page, kPageIntervalSpin) &&
            loWord(wParam) == SB_THUMBPOSITION)
            TheProgramSettings().continueScanInterval = hiWord(wParam);
        return 1;
    case WM_DESTROY: {
        // The number typed last becomes the resolution when the scanner can scan at it.
        const int tab = TabOf(page);
        // The page gets WM_DESTROY before its child controls are destroyed, so the text field can
        // still be read here.
        if (tab >= 0 && tab < kContinuousTab)
            CheckTypedResolution(page, tab, false);
        return 0;
    }
    default:
        return 0;
    }
}

// ---- the dialog -------------------------------------------------------------------------------

void ShowTab(Hwnd dialog, int tab) {
    for (int i = 0; i < 4; ++i)
        showWindow(opened->pages[i], i == tab ? SW_SHOW : SW_HIDE);
    if (tab < kContinuousTab)
        Current().mode = kModeOfTab[tab];
    postMessage(PlainView(), kRebuildView);
    postMessage(ModifiedView(), kRebuildView);
    (void)dialog;
}

void ThinLabel(Hwnd dialog, int id) {
    Font thin = font(getDlgItem(dialog, id));
    thin.weight = 100;
    setFont(getDlgItem(dialog, id), thin);
}

// Centres the 72-pixel arrow in the gap between the two preview frames, 1092 and 1093. If the left
// frame ends at 300 and the right one starts at 400, the gap is 100 and x becomes 300 + (100 - 72)
// / 2 = 314.
void PlaceArrow(Hwnd dialog) {
    Hwnd arrow = getDlgItem(dialog, kSettingsArrow);
    const Rect left = rectInParent(getDlgItem(dialog, 1092));
    const Rect right = rectInParent(getDlgItem(dialog, 1093));
    if (!arrow || left.empty() || right.empty())
        return;
    const int x = left.right + (right.left - left.right - 72) / 2;
    const int y = left.top + (left.height() - 72) / 2;
    moveWindow(arrow, Rect::fromSize(x, y, 72, 72));
    setImage(arrow, ImageRef::icon(kArrowIcon, 72));
}

// The tabs are inserted before the display area is asked for, because the room left for the pages
// depends on the tab headers. `createDialog` passes the index on as the page's lParam, and the
// page enters itself in `opened->pages`.
void BuildTabs(Hwnd dialog) {
    Hwnd tab = getDlgItem(dialog, kSettingsTab);
    for (int i = 0; i < 4; ++i)
        tabInsert(tab, i, "", ImageRef::icon(kTabIcons[i], 75), loadString(kTabTips[i]));
    tabSelect(tab, 0);
    const Rect area = tabDisplayRect(tab);
    for (int i = 0; i < 4; ++i) {
        Hwnd page = createDialog(kPageTemplates[i], dialog, PageProc, i);
        // A page that cannot be created leaves its slot empty and the others are still built.
        if (!page)
            continue;
        moveWindow(page, area);
        showWindow(page, i == 0 ? SW_SHOW : SW_HIDE);
    }
}

void ShowFolder(Hwnd dialog, const char* folder) {
    setItemText(dialog, kSettingsFolder, folder);
}

// Browsing starts in the program's default folder, or in the job's folder when there is none. The
// choice is written at once to both and to the selected panel's field; cancelling the dialog later
// brings the earlier folders back.
void Browse(Hwnd dialog) {
    ProgramSettings& program = TheProgramSettings();
    const std::string start = program.defaultFolder[0] ? program.defaultFolder : Current().filePath;
    const auto chosen = browseForFolder(dialog, loadString(kStrBrowseTitle), start,
                                        [](const std::string& f) { return FolderIsWritable(f); });
    if (!chosen || chosen->empty())
        return;
    std::string folder = *chosen;
    if (folder.back() != '/')
        folder += '/';
    // Checked after the slash is added and before anything is written, so a path that is too long
    // changes none of the places. An array of n bytes holds at most n - 1 characters beside the
    // terminator.
    if (folder.size() >= sizeof program.defaultFolder)
        return;
    CopyText(Current().filePath, folder);
    CopyText(program.defaultFolder, folder);
    ShowFolder(dialog, program.defaultFolder);
    if (Hwnd panel = scanrun::TheMainWindow().selectedPanel())
        setItemText(panel, scanrun::kPanelFolder, folder);
    folderChosen = true;
}

// The order matters: the mode is set to colour first because creating a view renders it at once
// from the job's mode, and `readyDialog` is set last so that other threads do not see the dialog
// before its views and pages exist.
void Initialise(Hwnd dialog) {
    opened->dialog = dialog;
    scanrun::TheMainWindow().scanSettingsDialog = dialog.value;
    Current().mode = kModeOfTab[0];
    for (int id : {1182, 5008, 1121})
        enableItem(dialog, id, false);
    ThinLabel(dialog, kSettingsPlainLabel);
    ThinLabel(dialog, kSettingsModifiedLabel);
    CreatePlainView(dialog);
    CreateModifiedView(dialog);
    PlaceArrow(dialog);
    BuildTabs(dialog);
    const ProgramSettings& program = TheProgramSettings();
    if (folderChosen || program.defaultFolder[0])
        ShowFolder(dialog, program.defaultFolder);
    readyDialog = dialog.value;
}

// Puts back what the dialog changed, for Cancel.
void RestoreOpened() {
    // The mode is carried across the restore; `Close` puts back the opening mode itself, for OK
    // and Cancel alike.
    const int32_t mode = Current().mode;
    Current() = opened->job;
    Current().mode = mode;
    ProgramSettings& program = TheProgramSettings();
    program.continueScan = opened->continueScan;
    program.continueScanInterval = opened->continueInterval;
    CopyText(program.defaultFolder, opened->defaultFolder);
    // The panel's text comes from the stored job, not from `CurrentJob`: the dialog's edits have
    // not been copied there, so it still holds the earlier folder.
    if (Hwnd panel = scanrun::TheMainWindow().selectedPanel())
        setItemText(panel, scanrun::kPanelFolder, TheJobInfo().job(TheJobInfo().purpose)->filePath);
}

// Ends the dialog with 1 for OK or 0 for Cancel. The pages must go before the restore: their
// WM_DESTROY may write a number still being typed into the job. On OK that write keeps the number,
// and on Cancel `RestoreOpened` then overwrites it.
void Close(Hwnd dialog, intptr_t result) {
    readyDialog = 0;
    for (Hwnd& page : opened->pages) {
        if (page)
            destroyWindow(page);
        // Emptied only after the page is destroyed, because its WM_DESTROY handler still looks up
        // its tab here.
        page = {};
    }
    DestroySettingsViews();
    if (result == 0)
        RestoreOpened();
    Current().mode = opened->job.mode;
    endDialog(dialog, result);
}

LRESULT DialogProc(Hwnd dialog, uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        Initialise(dialog);
        return 1;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
        if (header && header->id == kSettingsTab && header->code == TCN_SELCHANGE)
            ShowTab(dialog, tabSelection(getDlgItem(dialog, kSettingsTab)));
        return 0;
    }
    case WM_COMMAND:
        switch (loWord(wParam)) {
        case kSettingsOk:
            Close(dialog, 1);
            return 1;
        // Windows also sends this id for the Escape key, so that route restores the settings as
        // well.
        case IDCANCEL:
            Close(dialog, 0);
            return 1;
        case kSettingsHelp:
            if (TheProgramSettings().helpFile[0])
                openDocument(TheProgramSettings().helpFile);
            return 1;
        case kSettingsBrowse:
            Browse(dialog);
            return 1;
        case kSettingsClearFolder:
            CopyText(Current().filePath, "");
            CopyText(TheProgramSettings().defaultFolder, "");
            ShowFolder(dialog, "");
            return 1;
        default:
            return 0;
        }
    case WM_DESTROY:
        scanrun::TheMainWindow().scanSettingsDialog = 0;
        return 0;
    default:
        return 0;
    }
}

} // namespace

Hwnd ScanSettingsDialog() {
    return Hwnd{readyDialog.load()};
}

// The pages are looked up among the window's children rather than in `opened`, which belongs to
// the running dialog's stack frame. The index advances for child dialogs alone, so buttons, labels
// and the tab control in between do not count.
Hwnd ScanSettingsPage(int tab) {
    Hwnd dialog = ScanSettingsDialog();
    if (!dialog || tab < 0 || tab > 3)
        return {};
    // The pages are the dialog's children made from the page templates, in tab order.
    int index = 0;
    for (Hwnd child : childrenOf(dialog))
        if (isDialog(child) && index++ == tab)
            return child;
    return {};
}

// Copies everything Cancel may need before the dialog can change it, then stays in `dialogBox`
// until `Close` ends it. A call while a dialog is already open returns -1 and touches nothing.
intptr_t RunScanSettingsDialog(Hwnd owner) {
    if (opened || !loadDialogTemplate(kDialogTemplate))
        return -1;
    Opened state;
    state.job = Current();
    const ProgramSettings& program = TheProgramSettings();
    state.continueScan = program.continueScan;
    state.continueInterval = program.continueScanInterval;
    state.defaultFolder = program.defaultFolder;
    state.resolutions = ReadResolutionList();
    opened = &state;
    const intptr_t result = dialogBox(kDialogTemplate, owner, DialogProc);
    // Cleared before `state` goes out of scope, so the pointer never outlives what it points to
    // and the next call can open the dialog again.
    opened = nullptr;
    scanrun::TheMainWindow().scanSettingsDialog = 0;
    // The main preview shows the settings the dialog leaves.
    scanrun::DrawPreviewImage(false);
    scanrun::RepaintPreview();
    return result;
}

} // namespace pm::panels
