// The vocabulary of the window layer: handles, geometry, messages, notification codes, styles.
//
// The numbers are those of the Windows programming model that the program's subsystems are
// written against, so a message, a style bit or a scroll code means here what it means there.
// Nothing in this header depends on Qt.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pm::ui {

// A window or control. Handles are never reused within a process, so a stale handle held by a
// worker thread names nothing and every call on it does nothing.
struct Hwnd {
    uint32_t value = 0;
    explicit operator bool() const { return value != 0; }
    auto operator<=>(const Hwnd&) const = default;
};

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// A window procedure, and a dialog procedure (which returns non-zero when it handled the
// message; the default dialog handling then does nothing more).
using WndProc = std::function<LRESULT(Hwnd, uint32_t, WPARAM, LPARAM)>;
using DlgProc = WndProc;

inline LPARAM toLParam(Hwnd h) {
    return static_cast<LPARAM>(h.value);
}
inline Hwnd hwndFromParam(intptr_t p) {
    return Hwnd{static_cast<uint32_t>(p)};
}

constexpr uint32_t loWord(uintptr_t v) {
    return static_cast<uint32_t>(v & 0xFFFF);
}
constexpr uint32_t hiWord(uintptr_t v) {
    return static_cast<uint32_t>((v >> 16) & 0xFFFF);
}
constexpr WPARAM makeWParam(uint32_t lo, uint32_t hi) {
    return static_cast<WPARAM>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16));
}
// Mouse positions travel as two signed 16-bit numbers, x in the low half.
constexpr LPARAM makePointParam(int x, int y) {
    return static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(x)) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
}
constexpr int pointParamX(LPARAM p) {
    return static_cast<int16_t>(p & 0xFFFF);
}
constexpr int pointParamY(LPARAM p) {
    return static_cast<int16_t>((p >> 16) & 0xFFFF);
}

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    int width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

// Right and bottom are exclusive, as in the Windows model.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(Point p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    static Rect fromSize(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }
    bool operator==(const Rect&) const = default;
};

// ---- messages ------------------------------------------------------------------------------
enum : uint32_t {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_ENABLE = 0x000A,
    WM_SETTEXT = 0x000C,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ERASEBKGND = 0x0014,
    WM_SHOWWINDOW = 0x0018,
    WM_CANCELMODE = 0x001F,
    WM_SETCURSOR = 0x0020,
    WM_NOTIFY = 0x004E,
    WM_CONTEXTMENU = 0x007B,
    WM_NCDESTROY = 0x0082,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_HSCROLL = 0x0114,
    WM_VSCROLL = 0x0115,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MOUSEWHEEL = 0x020A,
    WM_CAPTURECHANGED = 0x0215,
    WM_WTSSESSION_CHANGE = 0x02B1,
    WM_CUT = 0x0300,
    WM_COPY = 0x0301,
    WM_PASTE = 0x0302,
    WM_CLEAR = 0x0303,
    WM_USER = 0x0400,
    WM_APP = 0x8000,
};

// Key state in the wParam of mouse messages.
enum : uint32_t { MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8 };

// Virtual keys used by the layer (WM_KEYDOWN wParam).
enum : uint32_t {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_ESCAPE = 0x1B,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_DELETE = 0x2E,
};

// ---- WM_COMMAND notification codes (high word of wParam; the low word is the control id,
// lParam the control's handle) ------------------------------------------------------------
enum : uint32_t {
    BN_CLICKED = 0,
    BN_DOUBLECLICKED = 5,
    EN_SETFOCUS = 0x0100,
    EN_KILLFOCUS = 0x0200,
    EN_CHANGE = 0x0300,
    EN_MAXTEXT = 0x0501,
    CBN_SELCHANGE = 1,
    CBN_SETFOCUS = 3,
    CBN_KILLFOCUS = 4,
    CBN_DROPDOWN = 7,
    CBN_CLOSEUP = 8,
    LBN_SELCHANGE = 1,
    LBN_DBLCLK = 2,
    LBN_CHECKCHANGE = 0x0F01, // a check-box list item was ticked or unticked by the user
};

// Scroll codes of WM_HSCROLL / WM_VSCROLL (low word of wParam; the high word carries the
// thumb position for SB_THUMBPOSITION and SB_THUMBTRACK; lParam is the control's handle).
// Track bars send the same codes under their TB_ names.
enum : uint32_t {
    SB_LINEUP = 0,
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_BOTTOM = 7,
    SB_ENDSCROLL = 8,
    SB_LINELEFT = SB_LINEUP,
    SB_LINERIGHT = SB_LINEDOWN,
    SB_PAGELEFT = SB_PAGEUP,
    SB_PAGERIGHT = SB_PAGEDOWN,
    SB_LEFT = SB_TOP,
    SB_RIGHT = SB_BOTTOM,
    TB_LINEUP = SB_LINEUP,
    TB_LINEDOWN = SB_LINEDOWN,
    TB_PAGEUP = SB_PAGEUP,
    TB_PAGEDOWN = SB_PAGEDOWN,
    TB_THUMBPOSITION = SB_THUMBPOSITION,
    TB_THUMBTRACK = SB_THUMBTRACK,
    TB_TOP = SB_TOP,
    TB_BOTTOM = SB_BOTTOM,
    TB_ENDTRACK = SB_ENDSCROLL,
};

// ---- WM_NOTIFY (lParam points at a NotifyHeader, or a record that begins with one) -------
struct NotifyHeader {
    Hwnd from;
    uint32_t id = 0;
    int32_t code = 0;
};

enum : int32_t {
    UDN_DELTAPOS = -722,  // NmUpDown; a non-zero result refuses the change
    TCN_SELCHANGE = -551, // the tab control's selection changed
    TCN_SELCHANGING = -552,
};

struct NmUpDown {
    NotifyHeader hdr;
    int32_t pos = 0;   // position before the change
    int32_t delta = 0; // +1 for the up arrow, -1 for the down arrow
};

// ---- command ids and message box results ----------------------------------------------------
enum : int32_t {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
    IDC_STATIC = -1,
};

// ---- window styles -----------------------------------------------------------------------
enum : uint32_t {
    WS_OVERLAPPED = 0x00000000,
    WS_TABSTOP = 0x00010000,
    WS_GROUP = 0x00020000,
    WS_MINIMIZEBOX = 0x00020000,
    WS_MAXIMIZEBOX = 0x00010000,
    WS_THICKFRAME = 0x00040000,
    WS_SYSMENU = 0x00080000,
    WS_HSCROLL = 0x00100000,
    WS_VSCROLL = 0x00200000,
    WS_DLGFRAME = 0x00400000,
    WS_BORDER = 0x00800000,
    WS_CAPTION = 0x00C00000,
    WS_MAXIMIZE = 0x01000000,
    WS_CLIPCHILDREN = 0x02000000,
    WS_CLIPSIBLINGS = 0x04000000,
    WS_DISABLED = 0x08000000,
    WS_VISIBLE = 0x10000000,
    WS_MINIMIZE = 0x20000000,
    WS_CHILD = 0x40000000,
    WS_POPUP = 0x80000000,

    WS_EX_DLGMODALFRAME = 0x00000001,
    WS_EX_TOPMOST = 0x00000008,
    WS_EX_TRANSPARENT = 0x00000020,
    WS_EX_TOOLWINDOW = 0x00000080,
    WS_EX_CLIENTEDGE = 0x00000200,
    WS_EX_STATICEDGE = 0x00020000,
    WS_EX_APPWINDOW = 0x00040000,

    // dialogs
    DS_MODALFRAME = 0x0080,
    DS_SETFOREGROUND = 0x0200,
    DS_CONTROL = 0x0400,
    DS_CENTER = 0x0800,

    // buttons: the low four bits are the kind
    BS_PUSHBUTTON = 0x0,
    BS_DEFPUSHBUTTON = 0x1,
    BS_CHECKBOX = 0x2,
    BS_AUTOCHECKBOX = 0x3,
    BS_RADIOBUTTON = 0x4,
    BS_3STATE = 0x5,
    BS_AUTO3STATE = 0x6,
    BS_GROUPBOX = 0x7,
    BS_AUTORADIOBUTTON = 0x9,
    BS_TYPEMASK = 0xF,
    BS_LEFTTEXT = 0x20,
    BS_ICON = 0x40,
    BS_BITMAP = 0x80,
    BS_PUSHLIKE = 0x1000,
    BS_FLAT = 0x8000,

    // statics: the low five bits are the kind
    SS_LEFT = 0x00,
    SS_CENTER = 0x01,
    SS_RIGHT = 0x02,
    SS_ICON = 0x03,
    SS_BLACKRECT = 0x04,
    SS_GRAYRECT = 0x05,
    SS_WHITERECT = 0x06,
    SS_BLACKFRAME = 0x07,
    SS_GRAYFRAME = 0x08,
    SS_WHITEFRAME = 0x09,
    SS_SIMPLE = 0x0B,
    SS_LEFTNOWORDWRAP = 0x0C,
    SS_BITMAP = 0x0E,
    SS_ETCHEDHORZ = 0x10,
    SS_ETCHEDVERT = 0x11,
    SS_ETCHEDFRAME = 0x12,
    SS_TYPEMASK = 0x1F,
    SS_NOTIFY = 0x0100,
    SS_CENTERIMAGE = 0x0200,
    SS_REALSIZEIMAGE = 0x0800,
    SS_SUNKEN = 0x1000,
    SS_ENDELLIPSIS = 0x4000,

    // edits
    ES_LEFT = 0x0000,
    ES_CENTER = 0x0001,
    ES_RIGHT = 0x0002,
    ES_MULTILINE = 0x0004,
    ES_PASSWORD = 0x0020,
    ES_AUTOHSCROLL = 0x0080,
    ES_READONLY = 0x0800,
    ES_NUMBER = 0x2000,

    // drop-down lists
    CBS_DROPDOWN = 0x0002,
    CBS_DROPDOWNLIST = 0x0003,
    CBS_SORT = 0x0100,

    // list boxes
    LBS_NOTIFY = 0x0001,
    LBS_SORT = 0x0002,
    LBS_CHECKBOXES = 0x0010, // this layer's own bit: every item carries a check box

    // scroll bars
    SBS_HORZ = 0x0000,
    SBS_VERT = 0x0001,

    // track bars
    TBS_AUTOTICKS = 0x0001,
    TBS_VERT = 0x0002,
    TBS_BOTH = 0x0008,
    TBS_NOTICKS = 0x0010,

    // up-down (spin) controls
    UDS_WRAP = 0x0001,
    UDS_SETBUDDYINT = 0x0002,
    UDS_ALIGNRIGHT = 0x0004,
    UDS_AUTOBUDDY = 0x0010, // the buddy is the control listed just before
    UDS_ARROWKEYS = 0x0020,
    UDS_HORZ = 0x0040,
    UDS_NOTHOUSANDS = 0x0080,

    // progress bars
    PBS_SMOOTH = 0x01,
};

// Built-in class names, as the templates and createWindow spell them.
inline constexpr const char* kButtonClass = "BUTTON";
inline constexpr const char* kStaticClass = "STATIC";
inline constexpr const char* kEditClass = "EDIT";
inline constexpr const char* kComboBoxClass = "COMBOBOX";
inline constexpr const char* kListBoxClass = "LISTBOX";
inline constexpr const char* kScrollBarClass = "SCROLLBAR";
inline constexpr const char* kProgressClass = "msctls_progress32";
inline constexpr const char* kTrackBarClass = "msctls_trackbar32";
inline constexpr const char* kUpDownClass = "msctls_updown32";
inline constexpr const char* kTabClass = "SysTabControl32";
inline constexpr const char* kDialogClass = "#32770";

// Window class styles.
enum : uint32_t { CS_VREDRAW = 0x1, CS_HREDRAW = 0x2, CS_DBLCLKS = 0x8 };

// showWindow commands.
enum : int32_t {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOWMAXIMIZED = 3,
    SW_SHOWNOACTIVATE = 4,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_SHOWNA = 8,
    SW_RESTORE = 9,
};

// System menu commands that a window may lose (removeSystemCommand).
enum : uint32_t { SC_SIZE = 0xF000, SC_MAXIMIZE = 0xF030, SC_CLOSE = 0xF060 };

// Check states of buttons.
enum : int32_t { BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2 };

// ---- cursors -------------------------------------------------------------------------------
enum class Cursor : uint8_t {
    Arrow,
    SizeWE,   // west-east
    SizeNS,   // north-south
    SizeNWSE, // north-west to south-east
    SizeNESW, // north-east to south-west
    SizeAll,  // four-way move
    Cross,
    Wait,
    IBeam,
    Hand,
};

// ---- images and fonts ------------------------------------------------------------------------

// Pixels in memory, 32 bits each as 0xAARRGGBB, rows top-down.
struct PixelBuffer {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// What a control shows as its picture: an icon or bitmap of the resource library, an image
// file (the tray icons), or pixels the program made.
struct ImageRef {
    enum class Kind : uint8_t { None, Icon, Bitmap, File, Pixels };
    Kind kind = Kind::None;
    uint32_t id = 0;  // resource id for Icon and Bitmap
    int size = 0;     // wanted edge in pixels for icons; 0: the control's size decides
    std::string path; // File
    std::shared_ptr<const PixelBuffer> pixels;

    static ImageRef icon(uint32_t id, int size = 0) { return {Kind::Icon, id, size, {}, {}}; }
    static ImageRef bitmap(uint32_t id) { return {Kind::Bitmap, id, 0, {}, {}}; }
    static ImageRef file(std::string path) { return {Kind::File, 0, 0, std::move(path), {}}; }
    explicit operator bool() const { return kind != Kind::None; }
    bool sameAs(const ImageRef& o) const {
        return kind == o.kind && id == o.id && size == o.size && path == o.path &&
               pixels == o.pixels;
    }
};

// A control font. Height is the character height in pixels (0: the layer's default size);
// weight runs from 100 (thin) to 900 (black), 400 is normal and 700 bold.
struct Font {
    int height = 0;
    int weight = 400;
    bool italic = false;
    std::string face; // empty: the default family
    bool operator==(const Font&) const = default;
};

// Colours are 0xRRGGBB.
using Rgb = uint32_t;
inline constexpr Rgb kNoColour = 0xFFFFFFFFu; // "not set": the theme's colour

} // namespace pm::ui
