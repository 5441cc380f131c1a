// Windows: the layer's start, classes, creation and destruction, state and procedures.
#include "platform/ui/window.h"

#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QFontDatabase>
#include <QScreen>
#include <QTimer>

#include <atomic>
#include <chrono>

#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/detail/backend.h"
#include "platform/ui/dialog.h"

namespace pm::ui {

using namespace detail;

namespace {

// Creates, finds, changes and destroys windows as entries in a shared Model guarded by a mutex,
// while a Backend keeps the matching Qt widgets. initialise must run first, since creation needs
// the backend and its thread. Creation stores the state, then makes the widget, then sends
// WM_CREATE to windows of registered classes. Setters edit the state through mutate with flags
// naming what changed, and send resulting messages after the edit; getters go through read, which
// falls back to a default for an unknown handle. Destruction runs messages first and removes
// widgets and state last, so handlers can still query the window.
QApplication* g_ownApplication = nullptr;
// This fallback size stays in force when Qt reports no primary screen; otherwise initialise
// replaces it once, at start.
Rect g_screen{0, 0, 1920, 1080};

// The arguments must outlive the application object.
int g_argc = 1;
// A writable array, because argv entries are char* and a string literal cannot be bound to that
// type.
char g_programName[] = "pagemint";
char* g_argv[] = {g_programName, nullptr};

// Procedure of dialog windows: the program's DlgProc sees the message first, and defDlgProc runs
// only when that returned 0. WM_INITDIALOG is the exception: its result goes back to the sender
// even when it is 0, since there the value is an answer and not a "not handled" mark.
LRESULT dialogManagerProc(Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam) {
    // Holding a shared pointer keeps the function object alive during the call, even if the
    // handler destroys the dialog that owns it.
    std::shared_ptr<const DlgProc> dlg =
        read(h, std::shared_ptr<const DlgProc>(), [](WindowState& w) { return w.dlgProc; });
    LRESULT handled = (dlg && *dlg) ? (*dlg)(h, message, wParam, lParam) : 0;
    if (message == WM_INITDIALOG || handled)
        return handled;
    return defDlgProc(h, message, wParam, lParam);
}

// Sends WM_DESTROY from the top down, so a parent hears it while its children still exist.
// childrenOf returns a copy, so a handler may destroy a child without disturbing the loop.
void sendDestroy(Hwnd h) {
    deliver(h, WM_DESTROY, 0, 0);
    for (Hwnd c : childrenOf(h))
        sendDestroy(c);
}

// A window stops counting for its class with its last message, so that a parent's last
// message can unregister the class of its children, which are gone by then.
void releaseClass(Hwnd h) {
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    if (WindowState* w = m.find(h)) {
        // Only windows of registered classes take part in the count; dialogs and built-in controls
        // have no entry raised at creation.
        if (w->kind == Kind::Window)
            if (auto it = m.classes.find(upperName(w->className)); it != m.classes.end())
                --it->second.windows;
    }
}

// Sends WM_NCDESTROY from the bottom up, the reverse of sendDestroy, which makes it the last
// message a window gets after its children have had theirs.
void sendNcDestroy(Hwnd h) {
    for (Hwnd c : childrenOf(h))
        sendNcDestroy(c);
    deliver(h, WM_NCDESTROY, 0, 0);
    releaseClass(h);
}

// Children go before their parent, and each widget before its model entry. The lock is taken only
// for the final removal, after the recursion and the backend call. From then on the handle names
// nothing.
void removeTree(Hwnd h) {
    for (Hwnd c : childrenOf(h))
        removeTree(c);
    if (Backend* b = Backend::instance())
        b->destroyWidget(h);
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    m.remove(h);
}

// Climbs parent links, not owner links, so an owned dialog is its own top level. An unknown
// handle, or a chain that breaks on the way, gives a null handle.
Hwnd topLevelOf(Hwnd h) {
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    WindowState* w = m.find(h);
    while (w && w->parent)
        w = m.find(w->parent);
    return w ? w->handle : Hwnd{};
}

} // namespace

namespace detail {

// Shared creation path for registered classes, dialogs and built-in controls. It gives a null
// handle without a backend, off the user-interface thread, for an unregistered class, or for a
// child whose parent does not exist. It sends no WM_CREATE; createWindow does that afterwards.
Hwnd createWindowOfKind(std::string_view className, std::string_view text, uint32_t style,
                        uint32_t exStyle, const Rect& rect, Hwnd parent, int id,
                        std::shared_ptr<const DlgProc> dlgProc) {
    Backend* b = Backend::instance();
    if (!b || !onUiThread())
        return {};
    Kind kind = kindOf(className);
    auto st = std::make_unique<WindowState>();
    {
        Model& m = Model::get();
        std::lock_guard lock(m.mutex);
        if (kind == Kind::Window) {
            auto it = m.classes.find(upperName(className));
            if (it == m.classes.end())
                return {};
            const WindowClass& wc = it->second.wc;
            // The class settings are copied into the window's state, so later changes to one
            // window, such as a new procedure or icon, leave the class and its other windows
            // alone.
            st->proc = std::make_shared<const WndProc>(wc.proc);
            st->classStyle = wc.style;
            st->classCursor = wc.cursor;
            st->classBackground = wc.background;
            st->classPattern = wc.backgroundPattern;
            st->icon = wc.icon;
            ++it->second.windows;
        }
        // WS_CHILD decides what the parent argument means. With it, the handle becomes the parent
        // and must exist; without it, the handle only leads to an owner. A popup created over a
        // button inside a dialog is thus owned by the dialog.
        if (style & WS_CHILD) {
            if (!m.find(parent))
                return {};
            st->parent = parent;
        } else if (parent) {
            WindowState* o = m.find(parent);
            while (o && o->parent) // the owner of a top-level window is a top-level window
                o = m.find(o->parent);
            st->owner = o ? o->handle : Hwnd{};
        }
    }
    st->kind = kind;
    st->className = std::string(className);
    st->style = style;
    st->exStyle = exStyle;
    st->rect = rect;
    st->text = std::string(text);
    st->id = id;
    switch (kind) {
    case Kind::Window:
        break;
    case Kind::Dialog:
        st->proc = std::make_shared<const WndProc>(dialogManagerProc);
        st->dlgProc = std::move(dlgProc);
        break;
    default:
        st->proc = std::make_shared<const WndProc>(controlDefaultProc);
        break;
    }
    if (kind == Kind::TrackBar)
        st->pageSize = 20;
    if (kind == Kind::Static && ((style & SS_TYPEMASK) == SS_ICON))
        st->image = ImageRef{};
    Hwnd h;
    {
        // The state must be in the model before createWidget, which receives nothing but the
        // handle. The lock ends with this block, so it is not held while Qt builds the widget.
        Model& m = Model::get();
        std::lock_guard lock(m.mutex);
        h = m.add(std::move(st))->handle;
    }
    b->createWidget(h);
    return h;
}

} // namespace detail

// ---- the layer ------------------------------------------------------------------------------

bool initialise(int argc, char** argv) {
    // A repeated call starts nothing again; it succeeds only on the user-interface thread.
    if (Backend::instance())
        return onUiThread();
    // An application object made by the host is used as it is and never recorded in
    // g_ownApplication, so shutdown will not delete it.
    if (!QCoreApplication::instance()) {
        if (argc > 0 && argv) {
            g_argc = argc;
            g_argv[0] = argv[0];
        }
        g_ownApplication = new QApplication(g_argc, g_argv);
    }
    // Qt would otherwise end the event loop when the last visible window closes, although the
    // program may go on with hidden windows or just a tray icon.
    QApplication::setQuitOnLastWindowClosed(false);
    if (QGuiApplication::platformName() == "offscreen") {
        // No desktop to ask: use the size a standard desktop gives its interface font.
        QFont font = QApplication::font();
        font.setPointSize(10);
        QApplication::setFont(font);
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The available geometry leaves out areas such as a task bar, so centred windows are
        // placed within the usable part of the desktop.
        QRect r = screen->availableGeometry();
        g_screen = Rect::fromSize(r.x(), r.y(), r.width(), r.height());
    }
    // The backend comes last because Qt widgets need an existing application object.
    Backend::start();
    return true;
}

bool isInitialised() {
    return Backend::instance() != nullptr;
}

bool isUiThread() {
    return onUiThread();
}

// Takes the layer down in reverse order of its start: windows while the backend can still serve
// them, then the backend, then the application if this layer made it.
void shutdown() {
    if (!onUiThread())
        return;
    // The loop runs over a copy. Destroying an owner also destroys its owned windows, so a later
    // handle may already be stale; destroyWindow just returns false for it.
    for (Hwnd h : topLevelWindows())
        destroyWindow(h);
    Backend::stop();
    if (g_ownApplication) {
        // Objects released with deleteLater wait for an event loop that will not run again, so
        // their deletion is forced while the application object still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete g_ownApplication;
        g_ownApplication = nullptr;
    }
}

// ---- classes -------------------------------------------------------------------------------

bool registerClass(const WindowClass& wc) {
    if (wc.name.empty() || !wc.proc)
        return false;
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    // emplace leaves an existing entry untouched, so registering a name twice returns false and
    // keeps the first class. Names are stored in upper case, which makes "Viewer" and "VIEWER" the
    // same class.
    return m.classes.emplace(upperName(wc.name), ClassInfo{wc, 0}).second;
}

bool unregisterClass(std::string_view name) {
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    auto it = m.classes.find(upperName(name));
    // A class stays registered while windows are counted for it. releaseClass lowers the count
    // after WM_NCDESTROY, so a parent may unregister its children's class in its own WM_NCDESTROY
    // handler.
    if (it == m.classes.end() || it->second.windows > 0)
        return false;
    m.classes.erase(it);
    return true;
}

bool isClassRegistered(std::string_view name) {
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    return m.classes.count(upperName(name)) > 0;
}

// ---- creating and finding -------------------------------------------------------------------

Hwnd createWindow(std::string_view className, std::string_view text, uint32_t style,
                  const Rect& rect, Hwnd parent, int id, LPARAM createParam, uint32_t exStyle) {
    Hwnd h = createWindowOfKind(className, text, style, exStyle, rect, parent, id, nullptr);
    if (!h)
        return h;
    Kind kind = read(h, Kind::Window, [](WindowState& w) { return w.kind; });
    if (kind == Kind::Window) {
        // The record lives on the stack, so the pointer in lParam is valid only while WM_CREATE is
        // being handled; a procedure must copy what it wants to keep.
        CreateInfo info{createParam, parent, id, rect, style};
        // A result of -1 refuses the creation. The window then goes through the full destruction,
        // so its procedure still receives WM_DESTROY and WM_NCDESTROY.
        if (deliver(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&info)) == -1) {
            destroyWindow(h);
            return {};
        }
    }
    if (kind == Kind::UpDown && (style & UDS_AUTOBUDDY)) {
        Hwnd previous;
        // Finds the sibling listed just before the new control. With children edit, label, spin,
        // the loop stops at spin with previous set to label, so the label becomes the buddy. A
        // spin control listed first gets none.
        for (Hwnd c : childrenOf(parent)) {
            if (c == h)
                break;
            previous = c;
        }
        if (previous)
            setBuddy(h, previous);
    }
    return h;
}

// Destroys the window, the windows it owns and its children. The order matters: owned windows,
// mouse capture and modal loop are dealt with first, then come the messages, and the state
// disappears last.
bool destroyWindow(Hwnd h) {
    if (!onUiThread() || !isWindow(h))
        return false;
    bool already = false;
    mutate(h, 0, [&](WindowState& w) {
        // The flag stops recursion: a handler that calls destroyWindow again for the same window
        // gets true at once, and the messages are not sent twice.
        already = w.destroying;
        w.destroying = true;
    });
    if (already)
        return true;
    // The list is a copy, so entries may vanish during the loop. For those, read yields a null
    // owner, which cannot equal h because h is known to exist.
    for (Hwnd t : topLevelWindows())
        if (read(t, Hwnd{}, [](WindowState& w) { return w.owner; }) == h)
            destroyWindow(t);
    {
        Model& m = Model::get();
        std::lock_guard lock(m.mutex);
        // Clears the capture only when this window holds it, so that the model does not keep
        // pointing at a handle that is about to disappear.
        if (m.capture == h)
            m.capture = Hwnd{};
    }
    // a modal loop of this dialog ends with it
    bool modal = false;
    mutate(h, 0, [&](WindowState& w) {
        modal = w.modalRunning;
        w.ended = true;
    });
    if (modal)
        if (Backend* b = Backend::instance())
            b->exitDialogLoop(h);
    sendDestroy(h);
    sendNcDestroy(h);
    removeTree(h);
    return true;
}

bool isWindow(Hwnd h) {
    // The result is read's fallback: the lambda runs only for a handle the model knows, so a stale
    // or null handle gives false.
    return read(h, false, [](WindowState&) { return true; });
}

Hwnd findWindow(std::string_view className, std::optional<std::string_view> title) {
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    // Class names compare without regard to case, titles exactly. No title matches any text, while
    // an empty title matches only windows with empty text. Windows already being destroyed are
    // skipped, and the first match in list order wins.
    const std::string wanted = upperName(className);
    for (Hwnd h : m.topLevels) {
        WindowState* w = m.find(h);
        if (w && !w->destroying && upperName(w->className) == wanted &&
            (!title || w->text == *title))
            return h;
    }
    return {};
}

std::vector<Hwnd> topLevelWindows() {
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    return m.topLevels;
}

Hwnd parentOf(Hwnd h) {
    // A child reports its parent and a top-level window its owner, so a result does not prove that
    // the window is a child.
    return read(h, Hwnd{}, [](WindowState& w) { return w.parent ? w.parent : w.owner; });
}

std::vector<Hwnd> childrenOf(Hwnd h) {
    return read(h, std::vector<Hwnd>{}, [](WindowState& w) { return w.children; });
}

Hwnd getDlgItem(Hwnd parent, int controlId) {
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    WindowState* w = m.find(parent);
    return w ? m.childById(*w, controlId) : Hwnd{};
}

int controlId(Hwnd h) {
    return read(h, 0, [](WindowState& w) { return w.id; });
}

std::string classNameOf(Hwnd h) {
    return read(h, std::string(), [](WindowState& w) { return w.className; });
}

// ---- state ----------------------------------------------------------------------------------

bool setWindowText(Hwnd h, std::string_view text) {
    bool editChanged = false;
    bool ok = mutate(h, DText, [&](WindowState& w) {
        // Setting the same text again reports no change, and editChanged stays false, so a parent
        // that writes the text back from its EN_CHANGE handler does not loop.
        if (w.text == text)
            return false;
        w.text = std::string(text);
        editChanged = w.kind == Kind::Edit;
        return true;
    });
    if (editChanged) {
        // The notification is sent after mutate has returned, so the parent can work on the
        // control. From another thread it is posted, and the caller may continue before the parent
        // has seen the change.
        if (onUiThread())
            notifyParent(h, EN_CHANGE);
        else if (Backend* b = Backend::instance())
            b->post([h] { notifyParent(h, EN_CHANGE); });
    }
    return ok;
}

std::string windowText(Hwnd h) {
    return read(h, std::string(), [](WindowState& w) { return w.text; });
}

// Returns whether the window was disabled before, not whether the call succeeded; an unknown
// handle gives false.
bool enableWindow(Hwnd h, bool enable) {
    bool wasDisabled = false;
    bool changed = false;
    mutate(h, DEnabled, [&](WindowState& w) {
        wasDisabled = w.style & WS_DISABLED;
        // The state changes when "was disabled" equals "enable": a disabled window with enable
        // true gives true == true, a change, whereas an enabled one gives false == true, none.
        // WM_ENABLE follows only a change.
        changed = wasDisabled == enable;
        if (enable)
            w.style &= ~WS_DISABLED;
        else
            w.style |= WS_DISABLED;
        return changed;
    });
    if (changed) {
        if (onUiThread())
            deliver(h, WM_ENABLE, enable ? 1 : 0, 0);
        else if (Backend* b = Backend::instance())
            b->post([h, enable] {
                // The window may have been destroyed between posting and running.
                if (isWindow(h))
                    deliver(h, WM_ENABLE, enable ? 1 : 0, 0);
            });
    }
    return wasDisabled;
}

bool isWindowEnabled(Hwnd h) {
    return read(h, false, [](WindowState& w) { return !(w.style & WS_DISABLED); });
}

// Returns whether the window was shown before the call. Commands other than hiding and minimising
// share the default branch, which shows the window and ends its minimised state.
bool showWindow(Hwnd h, int command) {
    bool was = false;
    mutate(h, DVisible, [&](WindowState& w) {
        was = w.style & WS_VISIBLE;
        bool oldMin = w.minimised;
        switch (command) {
        case SW_HIDE:
            w.style &= ~WS_VISIBLE;
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            w.style |= WS_VISIBLE;
            // Only top-level windows become minimised; a child is merely shown. SW_HIDE leaves
            // this flag alone, so a hidden window remembers that it was minimised.
            w.minimised = !(w.style & WS_CHILD);
            break;
        default:
            w.style |= WS_VISIBLE;
            w.minimised = false;
            break;
        }
        return was != bool(w.style & WS_VISIBLE) || oldMin != w.minimised;
    });
    return was;
}

bool isWindowShown(Hwnd h) {
    // Looks at the window's own style bit alone; isWindowVisible also asks whether its ancestors
    // are shown.
    return read(h, false, [](WindowState& w) { return bool(w.style & WS_VISIBLE); });
}

bool isWindowVisible(Hwnd h) {
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    WindowState* w = m.find(h);
    return w && m.ancestorsShown(*w);
}

bool isIconic(Hwnd h) {
    return read(h, false, [](WindowState& w) { return w.minimised; });
}

uint32_t windowStyle(Hwnd h) {
    return read(h, 0u, [](WindowState& w) { return w.style; });
}

bool setWindowStyle(Hwnd h, uint32_t style) {
    return mutate(h, DStyle | DText | DImage | DFrame | DRange | DEdit, [&](WindowState& w) {
        // The visible and disabled bits come from the current state, not from the caller, because
        // showWindow and enableWindow own them. Passing WS_CHILD (0x40000000) for a visible window
        // stores 0x50000000.
        w.style = (style & ~(WS_VISIBLE | WS_DISABLED)) | (w.style & (WS_VISIBLE | WS_DISABLED));
    });
}

uint32_t windowExStyle(Hwnd h) {
    return read(h, 0u, [](WindowState& w) { return w.exStyle; });
}

bool setWindowExStyle(Hwnd h, uint32_t exStyle) {
    return mutate(h, DStyle | DText | DImage | DFrame,
                  [&](WindowState& w) { w.exStyle = exStyle; });
}

Rect windowRect(Hwnd h) {
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    WindowState* w = m.find(h);
    if (!w)
        return {};
    // Both origin and size describe the client area, so a frame drawn around the window is not
    // part of this rectangle.
    Point o = m.clientOriginOnScreen(*w);
    return Rect::fromSize(o.x, o.y, w->rect.width(), w->rect.height());
}

Rect clientRect(Hwnd h) {
    return read(h, Rect{}, [](WindowState& w) {
        return Rect{0, 0, w.rect.width(), w.rect.height()};
    });
}

Rect rectInParent(Hwnd h) {
    return read(h, Rect{}, [](WindowState& w) { return w.rect; });
}

bool moveWindow(Hwnd h, const Rect& rect) {
    bool resized = false;
    Kind kind = Kind::Window;
    bool ok = mutate(h, DGeometry, [&](WindowState& w) {
        // Size and position are compared separately. Going from {0,0,100,50} to {10,10,110,60}
        // changes the rectangle but not the 100 by 50 size, so no WM_SIZE follows.
        resized = w.rect.width() != rect.width() || w.rect.height() != rect.height();
        kind = w.kind;
        bool changed = !(w.rect == rect);
        w.rect = rect;
        return changed;
    });
    // WM_SIZE goes only to windows and dialogs, and only when the move is made on the
    // user-interface thread. The new width travels in the low half of lParam, the height in the
    // high half.
    if (ok && resized && (kind == Kind::Window || kind == Kind::Dialog) && onUiThread())
        deliver(h, WM_SIZE, 0, makePointParam(rect.width(), rect.height()));
    return ok;
}

bool setMinimumTrackSize(Hwnd h, Size size) {
    return mutate(h, DGeometry, [&](WindowState& w) { w.minTrack = size; });
}

Point clientToScreen(Hwnd h, Point p) {
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    WindowState* w = m.find(h);
    if (!w)
        return p;
    Point o = m.clientOriginOnScreen(*w);
    return {p.x + o.x, p.y + o.y};
}

Point screenToClient(Hwnd h, Point p) {
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    WindowState* w = m.find(h);
    if (!w)
        return p;
    Point o = m.clientOriginOnScreen(*w);
    return {p.x - o.x, p.y - o.y};
}

Rect screenRect() {
    return g_screen;
}

bool centreWindow(Hwnd h, Hwnd over) {
    Rect area = over ? windowRect(over) : screenRect();
    Rect r = rectInParent(h);
    // A child's rectangle is relative to its parent, so screen coordinates would misplace it.
    if (!isWindow(h) || (windowStyle(h) & WS_CHILD))
        return false;
    // A 400 by 300 window on a 1920 by 1080 area at the origin lands at 760, 390. One 2000 wide
    // would get x = -40, which the limit below raises to 0.
    int x = area.left + (area.width() - r.width()) / 2;
    int y = area.top + (area.height() - r.height()) / 2;
    // keep the title bar on the screen
    x = std::max(x, g_screen.left);
    y = std::max(y, g_screen.top);
    return moveWindow(h, Rect::fromSize(x, y, r.width(), r.height()));
}

intptr_t windowData(Hwnd h) {
    return read(h, intptr_t(0), [](WindowState& w) { return w.userData; });
}

bool setWindowData(Hwnd h, intptr_t data) {
    return mutate(h, 0, [&](WindowState& w) { w.userData = data; });
}

bool setWindowIcon(Hwnd h, const ImageRef& icon) {
    return mutate(h, DIcon, [&](WindowState& w) { w.icon = icon; });
}

ImageRef windowIcon(Hwnd h) {
    return read(h, ImageRef{}, [](WindowState& w) { return w.icon; });
}

namespace {
uint32_t sysBit(uint32_t command) {
    switch (command) {
    case SC_CLOSE:
        return SysClose;
    case SC_MAXIMIZE:
        return SysMaximize;
    case SC_SIZE:
        return SysSize;
    default:
        return 0;
    }
}
} // namespace

bool removeSystemCommand(Hwnd h, uint32_t command) {
    uint32_t bit = sysBit(command);
    // A command without a bit is refused before the window is touched. Bits are only ever added
    // here, so removing the same command twice is harmless.
    return bit && mutate(h, DFrame, [&](WindowState& w) { w.removedSysCommands |= bit; });
}

bool hasSystemCommand(Hwnd h, uint32_t command) {
    uint32_t bit = sysBit(command);
    return read(h, false, [&](WindowState& w) {
        if (w.style & WS_CHILD)
            return false;
        // Closing also depends on the WS_SYSMENU style, so a window can lack it without
        // removeSystemCommand having been called.
        if (command == SC_CLOSE && !(w.style & WS_SYSMENU))
            return false;
        return !(w.removedSysCommands & bit);
    });
}

bool setForegroundWindow(Hwnd h) {
    Hwnd top = topLevelOf(h);
    if (!top)
        return false;
    {
        Model& m = Model::get();
        std::lock_guard lock(m.mutex);
        // The model records the top-level window whether or not a backend or widget exists, so
        // foregroundWindow answers with it even when nothing could be raised.
        m.foreground = top;
    }
    if (Backend* b = Backend::instance())
        b->run([top] {
            // The widget is looked up by handle inside the task, so no widget pointer is carried
            // over from the caller, and a window without a widget is passed over.
            if (QWidget* w = Backend::instance()->widget(top)) {
                w->raise();
                w->activateWindow();
            }
        });
    return true;
}

Hwnd foregroundWindow() {
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    return m.foreground;
}

bool bringWindowToTop(Hwnd h) {
    if (!isWindow(h))
        return false;
    if (Backend* b = Backend::instance())
        b->run([h] {
            // Raises the given window itself, without activating it or changing the recorded
            // foreground window.
            if (QWidget* w = Backend::instance()->widget(h))
                w->raise();
        });
    return true;
}

// ---- procedures -----------------------------------------------------------------------------

WndProc setWindowProc(Hwnd h, WndProc proc) {
    std::shared_ptr<const WndProc> old;
    // A new function object replaces the old one instead of overwriting it. The caller gets a copy
    // of the old procedure to pass on messages with callWindowProc; for an unknown handle it is
    // empty, and callWindowProc then returns 0.
    mutate(h, 0, [&](WindowState& w) {
        old = w.proc;
        w.proc = std::make_shared<const WndProc>(std::move(proc));
    });
    return old ? *old : WndProc{};
}

LRESULT callWindowProc(const WndProc& proc, Hwnd h, uint32_t message, WPARAM wParam,
                       LPARAM lParam) {
    return proc ? proc(h, message, wParam, lParam) : 0;
}

LRESULT defWindowProc(Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam) {
    Kind kind = read(h, Kind::Window, [](WindowState& w) { return w.kind; });
    if (kind != Kind::Window && kind != Kind::Dialog)
        return controlDefaultProc(h, message, wParam, lParam);
    switch (message) {
    case WM_CLOSE:
        // Closing means destruction by default; a procedure that wants to keep its window must
        // handle WM_CLOSE without passing it on here.
        destroyWindow(h);
        return 0;
    case WM_ERASEBKGND: {
        auto* canvas = reinterpret_cast<Canvas*>(wParam);
        if (!canvas)
            return 0;
        // Works on a copy of the state, so the drawing happens outside read. A class pattern comes
        // first, then the class colour, then the theme's window colour.
        WindowState s = read(h, WindowState{}, [](WindowState& w) { return w; });
        Rect all{0, 0, canvas->size().width, canvas->size().height};
        if (s.classPattern)
            canvas->fillPattern(all, s.classPattern);
        else if (s.classBackground != kNoColour)
            canvas->fillRect(all, s.classBackground);
        else {
            QColor c = QApplication::palette().color(QPalette::Window);
            // QColor::rgb puts an opaque alpha in the top byte, while the layer's colours are
            // 0xRRGGBB. Without the mask, white would be 0xFFFFFFFF, the same value as kNoColour.
            canvas->fillRect(all, c.rgb() & 0xFFFFFF);
        }
        return 1;
    }
    case WM_SETCURSOR:
        setCursor(read(h, Cursor::Arrow, [](WindowState& w) { return w.classCursor; }));
        return 1;
    case WM_PAINT: {
        // The default paint draws nothing of its own, but still pairs beginPaint with endPaint so
        // that the paint cycle is completed.
        Canvas c = beginPaint(h);
        endPaint(h, c);
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace pm::ui
