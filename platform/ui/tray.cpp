// Menus, popup menus and the tray icon.
#include "platform/ui/tray.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include <map>

#include "platform/ui/detail/backend.h"
#include "platform/ui/detail/script.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"

namespace pm::ui {

using namespace detail;

namespace {

// One line of a stored menu. A popup's lines are kept as a menu of their own in MenuState, and
// `sub` is that menu's id. Ids start at 1, so 0 means the line opens nothing.
struct MenuEntry {
    MenuItemTemplate item; // children empty: a popup's items live in `sub`
    uint32_t sub = 0;
};

// The menus and tray icons of the whole process. `mutex` guards `menus`, `next` and `trays`; it is
// not recursive, so code holding it must not call the public functions below, which lock it
// themselves. `qtTrays` is used without the lock and relies on staying on one thread.
struct MenuState {
    std::mutex mutex;
    std::map<uint32_t, std::vector<MenuEntry>> menus;
    uint32_t next = 1;
    // Keyed by owner window value and icon id, so two windows may use the same icon id.
    std::map<std::pair<uint32_t, uint32_t>, TrayIcon> trays;
    std::map<std::pair<uint32_t, uint32_t>, QSystemTrayIcon*> qtTrays; // UI thread
    static MenuState& get() {
        static MenuState s;
        return s;
    }
};

// Stores a template as a tree of menus and returns the root's id; the caller holds the mutex. The
// id is taken before the recursion, so in an empty store a menu with two popups becomes 1 and the
// popups 2 and 3.
uint32_t addMenu(MenuState& s, const std::vector<MenuItemTemplate>& items) {
    uint32_t id = s.next++;
    std::vector<MenuEntry> entries;
    for (const MenuItemTemplate& item : items) {
        MenuEntry e;
        e.item = item;
        e.item.children.clear();
        if (item.popup)
            e.sub = addMenu(s, item.children);
        entries.push_back(std::move(e));
    }
    s.menus[id] = std::move(entries);
    return id;
}

// Rebuilds the nested template from the flat store, as a copy that can be used after the lock is
// released. The caller holds the mutex. An unknown id gives an empty list, which is also what a
// popup shows once its own menu has been destroyed.
std::vector<MenuItemTemplate> itemsOf(MenuState& s, uint32_t menu) {
    std::vector<MenuItemTemplate> out;
    auto it = s.menus.find(menu);
    if (it == s.menus.end())
        return out;
    for (const MenuEntry& e : it->second) {
        MenuItemTemplate item = e.item;
        if (e.sub)
            item.children = itemsOf(s, e.sub);
        out.push_back(std::move(item));
    }
    return out;
}

void removeMenu(MenuState& s, uint32_t menu) {
    auto it = s.menus.find(menu);
    if (it == s.menus.end())
        return;
    // The popup ids are copied out first, because erasing the menu destroys the entries that hold
    // them.
    std::vector<uint32_t> subs;
    for (const MenuEntry& e : it->second)
        if (e.sub)
            subs.push_back(e.sub);
    s.menus.erase(it);
    for (uint32_t sub : subs)
        removeMenu(s, sub);
}

void fillQMenu(QMenu* qmenu, const std::vector<MenuItemTemplate>& items) {
    for (const MenuItemTemplate& item : items) {
        if (item.separator) {
            qmenu->addSeparator();
        } else if (item.popup) {
            QMenu* sub = qmenu->addMenu(QString::fromStdString(item.text));
            sub->setEnabled(!item.grayed);
            fillQMenu(sub, item.children);
        } else {
            QAction* a = qmenu->addAction(QString::fromStdString(item.text));
            // trackPopupMenu reads the command id back from here when the action is chosen.
            a->setData(item.id);
            a->setEnabled(!item.grayed);
            if (item.checked) {
                // Qt ignores setChecked on an action that is not checkable, so this has to come
                // first.
                a->setCheckable(true);
                a->setChecked(true);
            }
            if (item.isDefault) {
                QFont f = a->font();
                f.setBold(true);
                a->setFont(f);
                qmenu->setDefaultAction(a);
            }
        }
    }
}

// Applies `f` to the first command with this id in the menu or its popups, and returns false when
// there is none. Separators and popup lines never match. A menu's own lines are all tried before
// its popups, and the popup found last is searched first: with popups 2 and 3 under menu 1 the
// order is 1, 3, 2. `f` runs under the mutex.
bool changeItem(Menu menu, uint32_t commandId, const std::function<void(MenuItemTemplate&)>& f) {
    MenuState& s = MenuState::get();
    std::lock_guard lock(s.mutex);
    std::vector<uint32_t> todo{menu.value};
    while (!todo.empty()) {
        uint32_t m = todo.back();
        todo.pop_back();
        auto it = s.menus.find(m);
        if (it == s.menus.end())
            continue;
        for (MenuEntry& e : it->second) {
            if (!e.item.separator && !e.item.popup && e.item.id == commandId) {
                f(e.item);
                return true;
            }
            if (e.sub)
                todo.push_back(e.sub);
        }
    }
    return false;
}

void deliverTrayEvent(Hwnd owner, uint32_t id, uint32_t mouseMessage) {
    // Looked up at the time of the event, so a callback message changed by trayModify takes effect
    // at once and a deleted icon sends nothing.
    std::optional<TrayIcon> icon = trayIcon(owner, id);
    if (icon && icon->callbackMessage)
        postMessage(owner, icon->callbackMessage, id, mouseMessage);
}

// Brings the Qt icon in line with the stored one: creates, updates or removes it. It reads the
// current state instead of being told what changed, so an icon added and deleted before this runs
// simply leaves nothing to do.
void syncQtTray(Hwnd owner, uint32_t id) {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    MenuState& s = MenuState::get();
    std::optional<TrayIcon> icon = trayIcon(owner, id);
    auto key = std::make_pair(owner.value, id);
    auto it = s.qtTrays.find(key);
    if (!icon) {
        if (it != s.qtTrays.end()) {
            it->second->hide();
            // Deletion waits for the event loop, so the object stays valid if one of its own
            // signals is still being handled.
            it->second->deleteLater();
            s.qtTrays.erase(it);
        }
        return;
    }
    QSystemTrayIcon* tray;
    if (it == s.qtTrays.end()) {
        tray = new QSystemTrayIcon(Backend::instance());
        QObject::connect(tray, &QSystemTrayIcon::activated, tray,
                         [owner, id](QSystemTrayIcon::ActivationReason reason) {
                             switch (reason) {
                             case QSystemTrayIcon::DoubleClick:
                                 deliverTrayEvent(owner, id, WM_LBUTTONDBLCLK);
                                 break;
                             case QSystemTrayIcon::Context:
                                 // Qt reports one activation where the owner expects mouse
                                 // messages, so a click is sent as a press followed by a release.
                                 deliverTrayEvent(owner, id, WM_RBUTTONDOWN);
                                 deliverTrayEvent(owner, id, WM_RBUTTONUP);
                                 break;
                             case QSystemTrayIcon::Trigger:
                                 deliverTrayEvent(owner, id, WM_LBUTTONDOWN);
                                 deliverTrayEvent(owner, id, WM_LBUTTONUP);
                                 break;
                             default:
                                 break;
                             }
                         });
        s.qtTrays.emplace(key, tray);
    } else {
        tray = it->second;
    }
    tray->setIcon(iconFor(icon->icon));
    tray->setToolTip(QString::fromStdString(icon->tip));
    tray->show();
}

} // namespace

// ---- menus ----------------------------------------------------------------------------------

Menu loadMenu(uint32_t menuId) {
    std::optional<std::string> text = menuTemplateText(menuId);
    if (!text)
        return {};
    std::optional<MenuTemplate> t = parseMenuTemplate(*text);
    if (!t)
        return {};
    return createMenu(*t);
}

Menu createMenu(const MenuTemplate& menu) {
    MenuState& s = MenuState::get();
    std::lock_guard lock(s.mutex);
    return Menu{addMenu(s, menu.items)};
}

// Gives the popup's own menu, not a copy, so changes made through it show in the parent. A plain
// command or separator yields the value 0.
Menu subMenu(Menu menu, int position) {
    MenuState& s = MenuState::get();
    std::lock_guard lock(s.mutex);
    auto it = s.menus.find(menu.value);
    if (it == s.menus.end() || position < 0 || position >= int(it->second.size()))
        return {};
    return Menu{it->second[position].sub};
}

// Removes the menu with all popups below it, so handles obtained from subMenu stop working too.
bool destroyMenu(Menu menu) {
    MenuState& s = MenuState::get();
    std::lock_guard lock(s.mutex);
    if (!s.menus.count(menu.value))
        return false;
    removeMenu(s, menu.value);
    return true;
}

// Separators count as items, here and in the positions menuItem and subMenu take; an unknown menu
// gives -1, an empty one 0.
int menuItemCount(Menu menu) {
    MenuState& s = MenuState::get();
    std::lock_guard lock(s.mutex);
    auto it = s.menus.find(menu.value);
    return it == s.menus.end() ? -1 : int(it->second.size());
}

std::optional<MenuItemTemplate> menuItem(Menu menu, int position) {
    MenuState& s = MenuState::get();
    std::lock_guard lock(s.mutex);
    std::vector<MenuItemTemplate> items = itemsOf(s, menu.value);
    if (position < 0 || position >= int(items.size()))
        return std::nullopt;
    return items[position];
}

bool enableMenuItem(Menu menu, uint32_t commandId, bool enable) {
    return changeItem(menu, commandId, [&](MenuItemTemplate& i) { i.grayed = !enable; });
}

bool checkMenuItem(Menu menu, uint32_t commandId, bool check) {
    return changeItem(menu, commandId, [&](MenuItemTemplate& i) { i.checked = check; });
}

// Shows the menu, or takes a scripted choice, and reports the command. With TPM_RETURNCMD the
// result is the command id and nothing is posted; otherwise it is 1 or 0 and WM_COMMAND goes to
// the owner unless TPM_NONOTIFY is set. Choosing command 40 thus returns 40 in the first case and
// 1 in the second. Dismissal gives 0 in both, as does a call from another thread.
int trackPopupMenu(Menu menu, uint32_t flags, Point screen, Hwnd owner) {
    if (!onUiThread())
        return 0;
    std::vector<MenuItemTemplate> items;
    {
        MenuState& s = MenuState::get();
        std::lock_guard lock(s.mutex);
        if (!s.menus.count(menu.value))
            return 0;
        // Copied so that the mutex is free while the popup is open: exec runs an event loop, and
        // handlers called from it may use the menu functions.
        items = itemsOf(s, menu.value);
    }
    uint32_t choice = 0;
    ScriptState& script = ScriptState::get();
    bool scripted;
    {
        std::lock_guard lock(script.mutex);
        scripted = script.on;
        if (scripted && !script.menuChoices.empty()) {
            choice = script.menuChoices.front();
            script.menuChoices.pop_front();
        }
    }
    if (!scripted) {
        QMenu qmenu;
        fillQMenu(&qmenu, items);
        if (QAction* a = qmenu.exec(QPoint(screen.x, screen.y)))
            choice = a->data().toUInt();
    }
    {
        // Real choices are recorded as well as scripted ones, dismissals included.
        std::lock_guard lock(script.mutex);
        script.menus.push_back({owner, screen, items, choice});
    }
    if (flags & TPM_RETURNCMD)
        return static_cast<int>(choice);
    if (choice && !(flags & TPM_NONOTIFY))
        postMessage(owner, WM_COMMAND, choice, 0);
    return choice != 0;
}

// ---- tray -----------------------------------------------------------------------------------

namespace {
TrayIcon trimmed(TrayIcon icon) {
    if (icon.tip.size() > 63) { // the notification area holds 63 characters
        // The limit is applied to bytes of UTF-8, and the cut moves back to the start of a
        // character so that none is split. If a three-byte character fills bytes 62 to 64, byte 63
        // is a continuation byte, so the cut moves to 62 and the whole character is dropped.
        size_t cut = 63;
        while (cut > 0 && (static_cast<unsigned char>(icon.tip[cut]) & 0xC0) == 0x80)
            --cut;
        icon.tip.resize(cut);
    }
    return icon;
}
} // namespace

// Registers a new icon; a key already in use is refused and has to go through trayModify. The
// stored entry counts even when there is no backend or no system tray, and the result is still
// true.
bool trayAdd(const TrayIcon& icon) {
    if (!isWindow(icon.owner))
        return false;
    {
        MenuState& s = MenuState::get();
        std::lock_guard lock(s.mutex);
        auto key = std::make_pair(icon.owner.value, icon.id);
        if (s.trays.count(key))
            return false;
        s.trays[key] = trimmed(icon);
    }
    // Run after the lock is released, since syncQtTray takes the same mutex through trayIcon.
    if (Backend* b = Backend::instance())
        b->run([o = icon.owner, id = icon.id] { syncQtTray(o, id); });
    return true;
}

bool trayModify(const TrayIcon& icon) {
    {
        MenuState& s = MenuState::get();
        std::lock_guard lock(s.mutex);
        auto it = s.trays.find(std::make_pair(icon.owner.value, icon.id));
        if (it == s.trays.end())
            return false;
        // Replaces the whole entry, so the caller passes every field and not just the changed
        // ones.
        it->second = trimmed(icon);
    }
    if (Backend* b = Backend::instance())
        b->run([o = icon.owner, id = icon.id] { syncQtTray(o, id); });
    return true;
}

bool trayDelete(Hwnd owner, uint32_t id) {
    {
        MenuState& s = MenuState::get();
        std::lock_guard lock(s.mutex);
        if (!s.trays.erase(std::make_pair(owner.value, id)))
            return false;
    }
    // The entry is already gone, which is how syncQtTray knows to remove the Qt icon.
    if (Backend* b = Backend::instance())
        b->run([owner, id] { syncQtTray(owner, id); });
    return true;
}

std::optional<TrayIcon> trayIcon(Hwnd owner, uint32_t id) {
    MenuState& s = MenuState::get();
    std::lock_guard lock(s.mutex);
    auto it = s.trays.find(std::make_pair(owner.value, id));
    if (it == s.trays.end())
        return std::nullopt;
    return it->second;
}

bool traySupported() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

namespace detail {
// Takes the same lookup as a real tray event but hands the message to `deliver` instead of posting
// it, and needs no Qt icon to exist.
void trayEventForTests(Hwnd owner, uint32_t id, uint32_t mouseMessage) {
    std::optional<TrayIcon> icon = trayIcon(owner, id);
    if (icon && icon->callbackMessage)
        deliver(owner, icon->callbackMessage, id, mouseMessage);
}
} // namespace detail

} // namespace pm::ui
