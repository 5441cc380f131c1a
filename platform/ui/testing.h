// What tests and the demo's scripted runs use: answers for boxes, browsers and menus given
// in advance instead of by a person, user input driven through the real widgets, and views
// of what was rendered. Nothing here is needed by the program itself.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/template_format.h"
#include "platform/ui/types.h"

namespace pm::ui::testing {

// ---- scripted answers ------------------------------------------------------------------------
// While scripting is on nothing waits for a person: each message box, folder browser, file
// dialog and popup menu takes the next scripted answer of its kind. With the queue empty a
// message box answers its default button, the dialogs and menus answer Cancel / nothing,
// and the record says the answer was not scripted.
void setScripted(bool on);
bool scripted();

void queueMessageBoxAnswer(int answer); // IDOK, IDCANCEL, IDYES, IDNO
struct MessageBoxRecord {
    Hwnd owner;
    std::string text;
    std::string caption;
    uint32_t flags = 0;
    int answer = 0;
    bool fromScript = false;
};
std::vector<MessageBoxRecord> messageBoxes();

// A folder browser answer: the folders the "user" moves to in turn; the first one the
// validator accepts is chosen (OK enabled), and when none is, the browser is cancelled.
void queueFolderAnswer(std::vector<std::string> foldersVisited);
struct FolderBrowserRecord {
    std::string title;
    std::vector<std::pair<std::string, bool>> visited; // folder, OK enabled there
    std::optional<std::string> result;
};
std::vector<FolderBrowserRecord> folderBrowsers();

void queueFileAnswer(std::optional<std::string> path); // nullopt: Cancel
struct FileDialogRecord {
    std::string title;
    bool save = false;
    std::string start; // the folder it opened in
    std::optional<std::string> result;
};
std::vector<FileDialogRecord> fileDialogs();

void queueMenuChoice(uint32_t commandId); // 0: dismissed
struct MenuRecord {
    Hwnd owner;
    Point at;
    std::vector<MenuItemTemplate> items;
    uint32_t choice = 0;
};
std::vector<MenuRecord> menus();

int beepCount();
// Forgets every record and queued answer.
void clearRecords();

// Evaluates `check` on the user-interface thread between two messages, where the program's
// own code reads and writes its state, and waits up to `timeoutMs` for the answer. False when
// it does not hold, the layer is not running, or the thread did not come to it in time (then
// it is never evaluated). A test thread reads the program's state only through this.
bool checkOnUi(const std::function<bool()>& check, int timeoutMs);

// ---- user input through the widgets -----------------------------------------------------
// Each call runs on the user-interface thread and returns once the input was handled,
// notifications included. Input to a control that is hidden or disabled (itself or through a
// parent) is refused with false, as a person cannot reach it.
bool click(Hwnd button);
bool typeText(Hwnd edit, std::string_view text); // key by key, at the caret
bool paste(Hwnd edit, std::string_view text);    // through the clipboard
bool pressKey(Hwnd window, uint32_t virtualKey); // to the focus control inside `window`
bool selectItem(Hwnd list, int index);           // as the user picks it
bool setItemChecked(Hwnd list, int index, bool checked);
bool scroll(Hwnd trackOrScrollBar, uint32_t code, int thumbPos = 0); // SB_ / TB_ codes
bool clickUpDown(Hwnd upDown, bool up);
bool selectTab(Hwnd tab, int index);
// WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP
// at a point of the window's client area.
bool mouse(Hwnd window, uint32_t message, Point client);
bool closeWindow(Hwnd window); // the frame's close button
// Gives a top-level window a new client size as the user's drag of its frame or the window
// manager's maximise does (never below its minimum track size).
bool resizeWindow(Hwnd window, int width, int height);
bool trayEvent(Hwnd owner, uint32_t id, uint32_t mouseMessage);

// ---- what was rendered ------------------------------------------------------------------------
// Renders what is pending and paints the window (and its children) into a PNG file.
bool saveScreenshot(Hwnd window, const std::string& pngPath);
PixelBuffer grab(Hwnd window);
PixelBuffer surfacePixels(Hwnd window); // the paint surface of a window of a registered class
// The widget's side of the model, after pending renders: to check that a change made by a
// worker thread reached the screen.
struct Rendered {
    std::string text;
    bool enabled = false;
    bool visible = false; // its own flag
    int check = 0;
    int selection = -1;
    int count = 0; // list items
    int pos = 0;
    Rect geometry;
};
std::optional<Rendered> rendered(Hwnd control);
// Controls of a dialog that overlap a sibling (group boxes and frames hold others and are
// left out) or whose text does not fit their width with the font they have; empty when the
// layout is sound. Hidden controls are left out.
std::vector<std::string> layoutProblems(Hwnd dialog);

} // namespace pm::ui::testing
