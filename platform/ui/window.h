// Windows, messages, timers and the message loop.
//
// Every window and control is named by a handle; its state (text, enabled, shown, style,
// position, and the control state of controls.h) lives in a thread-safe model. Calls that
// read or change state are safe from any thread: a worker changes the model at once and the
// user-interface thread renders the change when its loop next runs. Creating and destroying
// windows, running loops and dialogs belong to the user-interface thread, the thread that
// called initialise(). Window procedures always run on that thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/types.h"

namespace pm::ui {

// ---- the layer itself ---------------------------------------------------------------------

// Starts the layer on the calling thread, which becomes the user-interface thread; creates
// the application object when the program has none. With the "offscreen" platform (tests,
// QT_QPA_PLATFORM=offscreen) everything works except showing things to a person.
bool initialise(int argc = 0, char** argv = nullptr);
bool isInitialised();
// Destroys every window that is left.
void shutdown();
bool isUiThread();

// ---- window classes ----------------------------------------------------------------------
struct WindowClass {
    std::string name; // compared without regard to case
    WndProc proc;
    uint32_t style = 0; // CS_DBLCLKS to receive double clicks
    Cursor cursor = Cursor::Arrow;
    Rgb background = kNoColour; // erase colour; kNoColour: the theme's window colour
    ImageRef backgroundPattern; // a bitmap tiled as the erase brush (wins over the colour)
    ImageRef icon;
};
bool registerClass(const WindowClass& windowClass);
bool unregisterClass(std::string_view name);
bool isClassRegistered(std::string_view name);

// ---- creating and finding windows ------------------------------------------------------------

// A child (WS_CHILD) lies in its parent's client area and `rect` is in the parent's client
// coordinates; a top-level window has `parent` as its owner and `rect` in screen
// coordinates. `className` is a registered class or a control class of types.h.
// Sends WM_CREATE (lParam: a CreateInfo*); a result of -1 destroys the window again.
struct CreateInfo {
    LPARAM createParam = 0;
    Hwnd parent;
    int id = 0;
    Rect rect;
    uint32_t style = 0;
};
Hwnd createWindow(std::string_view className, std::string_view text, uint32_t style,
                  const Rect& rect, Hwnd parent = {}, int id = 0, LPARAM createParam = 0,
                  uint32_t exStyle = 0);
// Destroys the window, the windows it owns and its children: WM_DESTROY goes to the window
// before its children, WM_NCDESTROY to the children first. Its timers die with it.
bool destroyWindow(Hwnd window);
bool isWindow(Hwnd window);
// A top-level window of this process by class name and, when given, title.
Hwnd findWindow(std::string_view className, std::optional<std::string_view> title = {});
std::vector<Hwnd> topLevelWindows();

Hwnd parentOf(Hwnd window);                // the parent of a child, the owner of a top-level window
std::vector<Hwnd> childrenOf(Hwnd window); // in creation order
Hwnd getDlgItem(Hwnd parent, int controlId);
int controlId(Hwnd window);
std::string classNameOf(Hwnd window);

// ---- state (any thread) ----------------------------------------------------------------------
bool setWindowText(Hwnd window, std::string_view text);
std::string windowText(Hwnd window);
// Returns whether the window was disabled before. Sends WM_ENABLE (posted from a worker).
bool enableWindow(Hwnd window, bool enable);
bool isWindowEnabled(Hwnd window);
// Returns whether the window was shown before. SW_MINIMIZE, SW_RESTORE act on top-levels.
bool showWindow(Hwnd window, int command);
bool isWindowShown(Hwnd window);   // its own WS_VISIBLE flag
bool isWindowVisible(Hwnd window); // shown, and every ancestor shown too
bool isIconic(Hwnd window);

uint32_t windowStyle(Hwnd window);
bool setWindowStyle(Hwnd window, uint32_t style); // WS_VISIBLE and WS_DISABLED are kept
uint32_t windowExStyle(Hwnd window);
bool setWindowExStyle(Hwnd window, uint32_t exStyle);

Rect windowRect(Hwnd window);   // screen coordinates
Rect clientRect(Hwnd window);   // (0, 0, width, height)
Rect rectInParent(Hwnd window); // a child's place in its parent's client area
// A resize of the window (by this call, the user or the window manager) sends WM_SIZE with
// the new client size (lParam: width, height as a point).
bool moveWindow(Hwnd window, const Rect& rect); // parent coordinates (screen for top-levels)
// The smallest client size the user can give a top-level window with WS_THICKFRAME.
bool setMinimumTrackSize(Hwnd window, Size size);
Point clientToScreen(Hwnd window, Point p);
Point screenToClient(Hwnd window, Point p);
Rect screenRect(); // the desktop's work area
// Centres a top-level window on another window, or on the desktop when `over` is null.
bool centreWindow(Hwnd window, Hwnd over = {});

intptr_t windowData(Hwnd window);
bool setWindowData(Hwnd window, intptr_t data);

bool setWindowIcon(Hwnd window, const ImageRef& icon);
ImageRef windowIcon(Hwnd window);
// Removes a command of a top-level window's system menu (and the frame button for it).
bool removeSystemCommand(Hwnd window, uint32_t command);
bool hasSystemCommand(Hwnd window, uint32_t command);

bool setForegroundWindow(Hwnd window);
Hwnd foregroundWindow();
bool bringWindowToTop(Hwnd window);

// ---- window procedures --------------------------------------------------------------------
// Replaces the procedure of a window and returns the previous one, which the new one calls
// with callWindowProc for what it does not handle. An edit control's procedure sees WM_CHAR
// for each typed character, WM_PASTE, WM_COPY, WM_CUT and WM_CONTEXTMENU before the edit acts
// on them; one that does not pass a message on refuses it.
WndProc setWindowProc(Hwnd window, WndProc proc);
LRESULT callWindowProc(const WndProc& proc, Hwnd window, uint32_t message, WPARAM wParam,
                       LPARAM lParam);
// The default handling: WM_CLOSE destroys the window, WM_ERASEBKGND fills the class
// background, WM_SETCURSOR sets the class cursor, WM_PAINT validates.
LRESULT defWindowProc(Hwnd window, uint32_t message, WPARAM wParam, LPARAM lParam);

// ---- messages -----------------------------------------------------------------------------
inline constexpr Hwnd HWND_BROADCAST{0xFFFFFFFFu}; // every top-level window of the process

// Calls the window procedure and returns its result. From another thread it waits until the
// user-interface thread has handled the message (0 when the window is gone or the layer shut
// down). A user-interface thread that waits for that thread without running its loop
// deadlocks, as it would with the original model.
LRESULT sendMessage(Hwnd window, uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0);
// Queues the message for the window; safe from any thread. Messages are handled in order.
bool postMessage(Hwnd window, uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0);
// The same number for the same name within the process, from 0xC000 up.
uint32_t registerWindowMessage(std::string_view name);

// Ends runMessageLoop with `exitCode`; modal loops running at the time end too.
void postQuitMessage(int exitCode);
bool quitRequested();
// Runs the loop until postQuitMessage; returns its exit code.
int runMessageLoop();
// Handles what is queued now and returns.
void pumpMessages();
// Runs the loop until `done` answers true (checked every few milliseconds and after each
// batch of events) or `timeoutMs` passes (-1: no limit). Returns `done()`.
bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs = -1);

// ---- timers ---------------------------------------------------------------------------------
// WM_TIMER with wParam `id` to the window every `milliseconds` while the loop runs. Setting
// an id again restarts it with the new period. Safe from any thread.
bool setTimer(Hwnd window, uintptr_t id, uint32_t milliseconds);
bool killTimer(Hwnd window, uintptr_t id);
std::optional<uint32_t> timerPeriod(Hwnd window, uintptr_t id); // running timers only

// ---- focus, capture, cursor -----------------------------------------------------------------
Hwnd setFocus(Hwnd window); // returns the window that had it
Hwnd focusWindow();
Hwnd setCapture(Hwnd window);
bool releaseCapture();
Hwnd captureWindow();
// The mouse cursor shown over the window that has the mouse (or the capture). Returns the
// previous one.
Cursor setCursor(Cursor cursor);
Cursor currentCursor();
// Confines the mouse to a rectangle in screen coordinates; null frees it. Mouse positions
// handed to windows are kept inside it, so a drag behaves as if the pointer were held.
bool clipCursor(const Rect* screenRect);
std::optional<Rect> cursorClip();
Point cursorPos();

// ---- painting -------------------------------------------------------------------------------
// Marks part of a window (all of it for null) for WM_PAINT, which the loop sends soon.
bool invalidateRect(Hwnd window, const Rect* rect = nullptr, bool erase = true);
// Sends WM_PAINT now if part of the window is invalid. From a worker it waits for the paint.
bool updateWindow(Hwnd window);

} // namespace pm::ui
