// Menus of the resource library, popup menus and the notification-area (tray) icon.
//
// The tray icon is kept in the model whether or not the desktop has a notification area
// (offscreen there is none); its events reach the owner as the callback message with
// lParam WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_LBUTTONUP ... and wParam the icon id.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/template_format.h"
#include "platform/ui/types.h"

namespace pm::ui {

struct Menu {
    uint32_t value = 0;
    explicit operator bool() const { return value != 0; }
    bool operator==(const Menu&) const = default;
};

Menu loadMenu(uint32_t menuId); // from the resource library; null when missing
Menu createMenu(const MenuTemplate& menu);
Menu subMenu(Menu menu, int position); // a POPUP item's menu
bool destroyMenu(Menu menu);           // with its sub-menus
int menuItemCount(Menu menu);
std::optional<MenuItemTemplate> menuItem(Menu menu, int position);
bool enableMenuItem(Menu menu, uint32_t commandId, bool enable);
bool checkMenuItem(Menu menu, uint32_t commandId, bool check);

enum : uint32_t {
    TPM_LEFTALIGN = 0x0000,
    TPM_RIGHTBUTTON = 0x0002,
    TPM_NONOTIFY = 0x0080,
    TPM_RETURNCMD = 0x0100,
};

// Shows the menu at a screen position and waits for a choice. With TPM_RETURNCMD the
// command is returned; otherwise it is posted to `owner` as WM_COMMAND and the result is
// whether something was chosen. 0 when the menu was dismissed. User-interface thread.
int trackPopupMenu(Menu menu, uint32_t flags, Point screen, Hwnd owner);

struct TrayIcon {
    Hwnd owner;
    uint32_t id = 0;
    uint32_t callbackMessage = 0;
    ImageRef icon;
    std::string tip; // cut to 63 characters
};
bool trayAdd(const TrayIcon& icon);
bool trayModify(const TrayIcon& icon); // same owner and id
bool trayDelete(Hwnd owner, uint32_t id);
std::optional<TrayIcon> trayIcon(Hwnd owner, uint32_t id);
// Whether the desktop shows tray icons (false offscreen; the model works the same).
bool traySupported();

} // namespace pm::ui
