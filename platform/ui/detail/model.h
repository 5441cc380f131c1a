// The control model: the state of every window and control, behind one mutex.
//
// Any thread may read or change it; a change marks the window dirty, and the
// user-interface thread renders dirty windows (at once when the change was made there,
// through a queued event otherwise). Window procedures are called with no lock held.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/types.h"
#include "platform/ui/window.h"

namespace pm::ui::detail {

enum class Kind : uint8_t {
    Window, // a window of a registered class
    Dialog,
    Button,
    Static,
    Edit,
    ComboBox,
    ListBox,
    ScrollBar,
    Progress,
    TrackBar,
    UpDown,
    Tab,
};

// What a render has to bring to the widget.
enum Dirty : uint32_t {
    DText = 1u << 0,
    DEnabled = 1u << 1,
    DVisible = 1u << 2,
    DStyle = 1u << 3,
    DGeometry = 1u << 4,
    DCheck = 1u << 5,
    DItems = 1u << 6,
    DSelection = 1u << 7,
    DRange = 1u << 8,
    DImage = 1u << 9,
    DFont = 1u << 10,
    DColours = 1u << 11,
    DEdit = 1u << 12,
    DTabs = 1u << 13,
    DToolTip = 1u << 14,
    DIcon = 1u << 15,
    DFrame = 1u << 16, // system menu commands, minimised state
    DAll = 0xFFFFFFFFu,
};

struct ListItem {
    std::string text;
    uint32_t data = 0;
    bool checked = false;
};

struct TabItem {
    std::string text;
    ImageRef image;
    std::string toolTip;
};

struct ToolRect {
    uint32_t id = 0;
    Rect rect;
    std::string text;
};

struct ClassInfo {
    WindowClass wc;
    int windows = 0;
};

enum SysCommandBits : uint32_t { SysClose = 1, SysMaximize = 2, SysSize = 4 };

struct WindowState {
    Hwnd handle;
    Hwnd parent; // children only
    Hwnd owner;  // top-level windows only
    int id = 0;
    Kind kind = Kind::Window;
    std::string className;
    uint32_t classStyle = 0;
    Cursor classCursor = Cursor::Arrow;
    Rgb classBackground = kNoColour;
    ImageRef classPattern;

    uint32_t style = 0;
    uint32_t exStyle = 0;
    Rect rect; // parent client coordinates, or screen for top-level windows
    std::string text;
    bool minimised = false;
    uint32_t removedSysCommands = 0;
    Size minTrack; // the smallest size a resizable top-level window can be given
    ImageRef icon;

    // controls
    int check = 0;
    std::vector<ListItem> items;
    int selection = -1;
    Range range{0, 100};
    int pos = 0;
    int tickFrequency = 1;
    int pageSize = 10;
    int lineSize = 1;
    Hwnd buddy;
    ImageRef image;
    Font font;
    bool hasFont = false;
    Rgb textColour = kNoColour;
    Rgb backColour = kNoColour;
    int editLimit = 0;
    int selStart = 0, selEnd = 0;
    std::vector<TabItem> tabs;
    std::string toolTip;
    std::vector<ToolRect> toolRects;
    intptr_t userData = 0;

    std::map<uintptr_t, std::pair<uint32_t, uint64_t>> timers; // id -> period, generation

    std::shared_ptr<const WndProc> proc;
    std::shared_ptr<const DlgProc> dlgProc;

    // dialogs
    bool modal = false;        // made by dialogBox
    bool modalRunning = false; // its nested loop runs
    bool ended = false;
    intptr_t result = 0;

    // painting (windows of registered classes and dialogs)
    Rect invalid;
    bool invalidErase = false;
    bool paintQueued = false;

    std::vector<Hwnd> children; // creation order
    uint32_t dirty = 0;
    bool destroying = false;
};

class Model {
  public:
    static Model& get();

    std::mutex mutex;

    // All of these need `mutex`.
    WindowState* find(Hwnd h);
    WindowState* add(std::unique_ptr<WindowState> state); // assigns the handle
    void remove(Hwnd h);
    void markDirty(WindowState& w, uint32_t bits);
    // Takes the windows waiting to be rendered, each with its bits, and clears them.
    std::vector<std::pair<Hwnd, uint32_t>> takeDirty();
    Hwnd childById(const WindowState& parent, int id);
    bool ancestorsShown(const WindowState& w);
    Point clientOriginOnScreen(const WindowState& w);

    std::vector<Hwnd> topLevels;
    std::map<std::string, ClassInfo> classes; // key: upper-case name
    std::map<std::string, uint32_t> messages; // key: the exact name
    uint32_t nextMessage = 0xC000;
    uint64_t nextTimerGeneration = 1;

    Hwnd focus, capture, foreground, cursorWindow;
    Cursor cursor = Cursor::Arrow;
    std::optional<Rect> clip;

  private:
    std::unordered_map<uint32_t, std::unique_ptr<WindowState>> windows_;
    std::vector<Hwnd> dirty_;
    uint32_t nextHandle_ = 0x100;
};

std::string upperName(std::string_view name);

// Runs `f` on the window's state under the lock, marks `bits` dirty and has them rendered
// (when `f` returns a bool, only when it returns true). Returns false when there is no such
// window.
template <class F> bool mutate(Hwnd h, uint32_t bits, F&& f);

// Reads a value of the window's state under the lock; `fallback` when it does not exist.
template <class T, class F> T read(Hwnd h, T fallback, F&& f) {
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    WindowState* w = m.find(h);
    return w ? f(*w) : fallback;
}

// Renders dirty windows now when called on the user-interface thread, else queues it.
void requestRender();

template <class F> bool mutate(Hwnd h, uint32_t bits, F&& f) {
    Model& m = Model::get();
    {
        std::lock_guard lock(m.mutex);
        WindowState* w = m.find(h);
        if (!w)
            return false;
        if constexpr (std::is_same_v<decltype(f(*w)), bool>) {
            if (!f(*w))
                bits = 0;
        } else {
            f(*w);
        }
        if (bits)
            m.markDirty(*w, bits);
    }
    if (bits)
        requestRender();
    return true;
}

} // namespace pm::ui::detail
