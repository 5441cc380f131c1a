// Dialogs from templates, modal loops and the default dialog handling.
#include "platform/ui/dialog.h"

#include <QApplication>
#include <QFontMetrics>

#include "platform/ui/controls.h"
#include "platform/ui/detail/backend.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"

namespace pm::ui {

using namespace detail;

namespace {

// Creates the window and its controls, then sends WM_INITDIALOG. The handle is null when called
// off the user-interface thread, when a child has no valid parent, when creation fails, or when
// the dialog is destroyed during WM_INITDIALOG.
Hwnd buildDialog(const DialogTemplate& t, Hwnd parent, DlgProc proc, LPARAM initParam, bool modal) {
    if (!onUiThread())
        return {};
    const bool child = t.style & WS_CHILD;
    if (child && !isWindow(parent))
        return {};
    Rect rect;
    if (child) {
        rect = t.rect;
    } else {
        Rect area = parent ? windowRect(parent) : screenRect();
        if (!parent)
            area = screenRect();
        int w = t.rect.width(), h = t.rect.height();
        // A position of 0,0 counts as "not given" and centres too. For an area starting at 100 and
        // 1000 wide, a dialog of 400 gets left = 100 + (1000 - 400) / 2 = 400.
        if ((t.style & DS_CENTER) || (t.rect.left == 0 && t.rect.top == 0))
            rect = Rect::fromSize(area.left + (area.width() - w) / 2,
                                  area.top + (area.height() - h) / 2, w, h);
        else
            rect = Rect::fromSize(area.left + t.rect.left, area.top + t.rect.top, w, h);
        // Just the left and top edges are pulled back onto the screen, which keeps the title bar
        // in reach; a large dialog may still run out at the right or bottom.
        Rect screen = screenRect();
        rect =
            Rect::fromSize(std::max(rect.left, screen.left), std::max(rect.top, screen.top), w, h);
    }
    const bool visible = t.style & WS_VISIBLE;
    auto dlg = std::make_shared<const DlgProc>(std::move(proc));
    // WS_VISIBLE is held back so that nothing appears before the controls exist and WM_INITDIALOG
    // has filled them.
    Hwnd h = createWindowOfKind(kDialogClass, t.caption, t.style & ~WS_VISIBLE, t.exStyle, rect,
                                parent, 0, dlg);
    if (!h)
        return {};
    if (t.font.height > 0 || !t.font.face.empty())
        setFont(h, t.font);
    Hwnd previous;
    Hwnd firstTab;
    for (const ControlTemplate& c : t.controls) {
        Hwnd ctl =
            createWindowOfKind(c.className, c.text, c.style, c.exStyle, c.rect, h, c.id, nullptr);
        if (!ctl) { // a template naming a class nobody registered: leave the control out
            continue;
        }
        if (c.imageId) {
            // SS_BITMAP is a value of the type field and needs the mask, whereas BS_BITMAP is a
            // flag of its own.
            bool bitmap = (c.className == kStaticClass && (c.style & SS_TYPEMASK) == SS_BITMAP) ||
                          (c.className == kButtonClass && (c.style & BS_BITMAP));
            setImage(ctl, bitmap ? ImageRef::bitmap(c.imageId) : ImageRef::icon(c.imageId));
        }
        // An automatic buddy is the control created just before, so the order in the template
        // matters: the edit field has to precede its up-down control.
        if (kindOf(c.className) == Kind::UpDown && (c.style & UDS_AUTOBUDDY) && previous)
            setBuddy(ctl, previous);
        if (!firstTab && (c.style & WS_TABSTOP) && (c.style & WS_VISIBLE) &&
            !(c.style & WS_DISABLED))
            firstTab = ctl;
        previous = ctl;
    }
    // Set before WM_INITDIALOG, so that an endDialog called from that handler knows the dialog is
    // modal and does not treat it as modeless.
    if (modal)
        mutate(h, 0, [](WindowState& w) { w.modal = true; });
    // A non-zero answer asks for the default focus; zero means that the handler has placed the
    // focus itself.
    LRESULT focusDefault = deliver(h, WM_INITDIALOG, firstTab.value, initParam);
    if (!isWindow(h))
        return {};
    if (focusDefault && firstTab)
        setFocus(firstTab);
    // A modal dialog is left hidden here, as dialogBoxIndirect shows it once the owner is
    // disabled.
    if (!modal && visible)
        showWindow(h, SW_SHOW);
    return h;
}

} // namespace

std::optional<DialogTemplate> loadDialogTemplate(uint32_t id) {
    std::optional<std::string> text = dialogTemplateText(id);
    if (!text)
        return std::nullopt;
    return parseDialogTemplate(*text);
}

intptr_t dialogBox(uint32_t templateId, Hwnd owner, DlgProc proc, LPARAM initParam) {
    std::optional<DialogTemplate> t = loadDialogTemplate(templateId);
    if (!t)
        return -1;
    return dialogBoxIndirect(*t, owner, std::move(proc), initParam);
}

intptr_t dialogBoxIndirect(const DialogTemplate& t, Hwnd owner, DlgProc proc, LPARAM initParam) {
    Backend* b = Backend::instance();
    if (!b || !onUiThread())
        return -1;
    // A modal dialog has to be a top-level window, so WS_CHILD is removed from a copy of the
    // template.
    DialogTemplate topLevel = t;
    topLevel.style &= ~WS_CHILD;
    Hwnd h = buildDialog(topLevel, owner, std::move(proc), initParam, true);
    if (!h)
        return -1;
    Hwnd ownerTop = parentOf(h);
    // If WM_INITDIALOG has already ended the dialog, it is never shown and the stored result is
    // returned directly.
    bool ended = read(h, true, [](WindowState& w) { return w.ended; });
    if (!ended && !quitRequested()) {
        bool disabledOwner = false;
        // The owner is enabled again afterwards just if it was enabled before, so a dialog opened
        // over a disabled window does not unlock it.
        if (ownerTop && isWindowEnabled(ownerTop)) {
            enableWindow(ownerTop, false);
            disabledOwner = true;
        }
        if (QWidget* w = b->widget(h))
            w->setWindowModality(ownerTop ? Qt::WindowModal : Qt::NonModal);
        // Set before the dialog is shown, because endDialog uses it to decide whether there is a
        // loop to leave.
        mutate(h, 0, [](WindowState& w) { w.modalRunning = true; });
        showWindow(h, SW_SHOW);
        setForegroundWindow(h);
        // The conditions are tested again after each loop, so a loop that returns for another
        // reason is started anew.
        while (isWindow(h) && !read(h, true, [](WindowState& w) { return w.ended; }) &&
               !quitRequested()) {
            QEventLoop loop;
            // The registered loop is a local object, so it must be unregistered before it goes out
            // of scope. The backend is fetched again because it may have gone during exec().
            b->registerLoop(h, &loop);
            loop.exec();
            if (Backend* bb = Backend::instance())
                bb->unregisterLoop(h);
            else
                break;
        }
        mutate(h, 0, [](WindowState& w) { w.modalRunning = false; });
        // The owner is enabled before the dialog disappears, so that it can take the activation.
        if (disabledOwner && isWindow(ownerTop))
            enableWindow(ownerTop, true);
    }
    // Read before destroyWindow, since the result is kept in the window's state.
    intptr_t result = read(h, intptr_t(0), [](WindowState& w) { return w.result; });
    if (isWindow(h))
        destroyWindow(h);
    if (ownerTop && isWindow(ownerTop))
        setForegroundWindow(ownerTop);
    return result;
}

Hwnd createDialog(uint32_t templateId, Hwnd parent, DlgProc proc, LPARAM initParam) {
    std::optional<DialogTemplate> t = loadDialogTemplate(templateId);
    if (!t)
        return {};
    return createDialogIndirect(*t, parent, std::move(proc), initParam);
}

Hwnd createDialogIndirect(const DialogTemplate& t, Hwnd parent, DlgProc proc, LPARAM initParam) {
    return buildDialog(t, parent, std::move(proc), initParam, false);
}

bool endDialog(Hwnd dialog, intptr_t result) {
    bool isDlg = false, modal = false, running = false;
    // Stores the outcome first and acts on it after. A modal dialog whose loop has not started
    // needs no more than the stored flag, as dialogBoxIndirect checks it before showing anything.
    mutate(dialog, 0, [&](WindowState& w) {
        if (w.kind != Kind::Dialog)
            return;
        isDlg = true;
        w.ended = true;
        w.result = result;
        modal = w.modal;
        running = w.modalRunning;
    });
    if (!isDlg)
        return false;
    if (running) {
        if (Backend* b = Backend::instance())
            b->run([dialog] {
                if (Backend* bb = Backend::instance())
                    bb->exitDialogLoop(dialog);
            });
    } else if (!modal) {
        showWindow(dialog, SW_HIDE); // a modeless dialog is only hidden
    }
    return true;
}

bool isDialog(Hwnd window) {
    return read(window, false, [](WindowState& w) { return w.kind == Kind::Dialog; });
}

bool isModalLoopRunning(Hwnd dialog) {
    // Already false once endDialog has been called, even while the loop is still unwinding.
    return read(dialog, false, [](WindowState& w) { return w.modalRunning && !w.ended; });
}

LRESULT defDlgProc(Hwnd dialog, uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        // Closing takes the same path as the Cancel button. Nothing is destroyed here; the
        // procedure decides by calling endDialog.
        deliver(dialog, WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), 0);
        return 0;
    case WM_ERASEBKGND:
    case WM_PAINT:
        return defWindowProc(dialog, message, wParam, lParam);
    default:
        return 0;
    }
}

Size dialogBaseUnits() {
    // Measures the application's current font, not one set by a template.
    QFontMetrics fm(QApplication::font());
    return Size{fm.averageCharWidth(), fm.height()};
}

} // namespace pm::ui
