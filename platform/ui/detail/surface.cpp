// Windows with a paint surface (registered classes, dialogs, plain top-level windows) and
// the up-down control's widget: input events become window messages here.
#include "platform/ui/detail/backend.h"

#include <QCloseEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QToolTip>

namespace pm::ui::detail {

SurfaceWidget::SurfaceWidget(QWidget* parent, Hwnd handle, bool dialog, Qt::WindowFlags flags)
    : QWidget(parent, flags), handle_(handle), dialog_(dialog),
      surface_(std::make_shared<QImage>()) {
    // paintEvent covers the whole area it is asked for, so Qt need not erase it first, which would
    // flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Mouse tracking brings move events with no button held, which WM_MOUSEMOVE and the cursor
    // choice rely on. Dialogs go without both settings and leave the focus to their controls.
    if (!dialog) {
        setMouseTracking(true);
        setFocusPolicy(Qt::ClickFocus);
    }
}

void SurfaceWidget::resizeSurface(const QSize& size) {
    // An empty size keeps the old surface, so its picture survives a window being shrunk to
    // nothing.
    if (size == surface_->size() || size.isEmpty())
        return;
    // A new image replaces the old one instead of being changed in place, so anyone still holding
    // the old shared pointer keeps a valid image. Growing from 100 by 50 to 200 by 50 copies the
    // left half and fills the right with the window colour; shrinking crops.
    auto next = std::make_shared<QImage>(size, QImage::Format_RGB32);
    next->fill(palette().color(QPalette::Window));
    if (!surface_->isNull()) {
        QPainter p(next.get());
        p.drawImage(0, 0, *surface_);
    }
    surface_ = next;
    invalidateRect(handle_, nullptr, true);
}

void SurfaceWidget::paintEvent(QPaintEvent* event) {
    // paintNow runs before the painter opens and before surface_ is read, so what it draws there,
    // or a surface that replaces this one, is what reaches the screen.
    if (Backend* b = Backend::instance())
        b->paintNow(handle_);
    QPainter p(this);
    if (surface_->isNull())
        p.fillRect(event->rect(), palette().color(QPalette::Window));
    else
        p.drawImage(event->rect(), *surface_, event->rect());
}

void SurfaceWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    resizeSurface(size());
    // A child's rectangle comes from the model through render, so just top-level windows write
    // their size back.
    if (!isWindow())
        return;
    bool resized = false;
    // Passing no dirty bits stores the size without asking for a render, which would set the same
    // geometry again. The comparison must come before the assignments: a model size of 400 by 300
    // and a widget of 500 by 300 report WM_SIZE, equal sizes do not. The message goes out after
    // mutate has released the lock.
    mutate(handle_, 0, [&](WindowState& w) {
        resized = w.rect.width() != width() || w.rect.height() != height();
        w.rect.right = w.rect.left + width();
        w.rect.bottom = w.rect.top + height();
    });
    // Only a size the model did not ask for (the user's or the window manager's) is news to
    // the window; moveWindow reports its own.
    if (resized)
        deliver(handle_, WM_SIZE, 0, makePointParam(width(), height()));
}

void SurfaceWidget::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (isWindow()) { // the user or the window manager moved it
        QRect g = geometry();
        mutate(handle_, 0, [&](WindowState& w) {
            w.rect = Rect::fromSize(g.x(), g.y(), g.width(), g.height());
        });
    }
}

bool SurfaceWidget::inputBlocked() const {
    // A disabled window, or one inside a disabled top-level window, takes no input.
    Model& m = Model::get();
    // The walk follows parent and not owner, and stops at the first disabled window or at the top.
    // It is needed because render leaves the widget of a disabled top-level window enabled, so Qt
    // still sends it input. The mutex is not recursive: callers must not hold it.
    std::lock_guard lock(m.mutex);
    const WindowState* w = m.find(handle_);
    while (w) {
        if (w->style & WS_DISABLED)
            return true;
        w = w->parent ? m.find(w->parent) : nullptr;
    }
    return false;
}

namespace {

uint32_t keyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    // Ctrl with the left button held gives MK_LBUTTON | MK_CONTROL; other buttons and modifiers
    // are left out.
    uint32_t k = 0;
    if (buttons & Qt::LeftButton)
        k |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        k |= MK_RBUTTON;
    if (modifiers & Qt::ShiftModifier)
        k |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        k |= MK_CONTROL;
    return k;
}

uint32_t virtualKey(int key) {
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Delete:
        return VK_DELETE;
    default:
        // Qt's codes for digits and capital letters are their ASCII values, as are the Windows
        // virtual-key codes, so a cast is enough. Other keys give 0, which callers take as no key
        // message to send.
        if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
            return static_cast<uint32_t>(key);
        return 0;
    }
}

} // namespace

void Backend::mouseInput(Hwnd h, uint32_t message, QPointF position, Qt::MouseButtons buttons,
                         Qt::KeyboardModifiers modifiers) {
    // Rounding down instead of towards zero keeps a point just outside the left or top edge
    // outside: -0.5 becomes -1, not 0.
    Point p{static_cast<int>(std::floor(position.x())), static_cast<int>(std::floor(position.y()))};
    uint32_t classStyle = 0;
    Cursor classCursor = Cursor::Arrow;
    bool captured = false;
    {
        // What is needed later is copied out under the lock, and w is not used beyond this block:
        // the messages below run window procedures, which may lock the model or destroy the
        // window.
        Model& m = Model::get();
        std::lock_guard lock(m.mutex);
        WindowState* w = m.find(h);
        if (!w)
            return;
        classStyle = w->classStyle;
        classCursor = w->classCursor;
        captured = m.capture == h;
        m.cursorWindow = h;
        if (m.clip) { // the pointer cannot leave the confinement rectangle
            Point origin = m.clientOriginOnScreen(*w);
            // The clamp works in screen coordinates and the right and bottom edges are exclusive.
            // With a clip of 100 to 200 and the client origin at 150, x 80 is 230 on screen,
            // becomes 199 and returns as 49. The inner std::max keeps the upper bound from falling
            // below the lower one for an empty rectangle, which std::clamp does not allow.
            int sx =
                std::clamp(p.x + origin.x, m.clip->left, std::max(m.clip->left, m.clip->right - 1));
            int sy =
                std::clamp(p.y + origin.y, m.clip->top, std::max(m.clip->top, m.clip->bottom - 1));
            p = {sx - origin.x, sy - origin.y};
        }
    }
    // Qt sends a double click in place of the second press, so for classes without CS_DBLCLKS it
    // is turned back into a press; otherwise that click would be lost.
    if (message == WM_LBUTTONDBLCLK && !(classStyle & CS_DBLCLKS))
        message = WM_LBUTTONDOWN;
    if (message == WM_RBUTTONDBLCLK && !(classStyle & CS_DBLCLKS))
        message = WM_RBUTTONDOWN;
    // The window may choose the cursor itself and says so with a nonzero answer; otherwise the
    // class cursor is used. During capture the cursor is left as it is.
    if (message == WM_MOUSEMOVE && !captured) {
        LRESULT handled = deliver(h, WM_SETCURSOR, toLParam(h), 1 /* HTCLIENT */);
        if (!handled)
            setCursor(classCursor);
    }
    deliver(h, message, keyState(buttons, modifiers), makePointParam(p.x, p.y));
}

void SurfaceWidget::mousePressEvent(QMouseEvent* e) {
    if (inputBlocked())
        return;
    // Buttons other than left and right give 0, and then no message is sent.
    uint32_t m = e->button() == Qt::LeftButton    ? WM_LBUTTONDOWN
                 : e->button() == Qt::RightButton ? WM_RBUTTONDOWN
                                                  : uint32_t(0);
    if (m && Backend::instance())
        Backend::instance()->mouseInput(handle_, m, e->position(), e->buttons(), e->modifiers());
}

void SurfaceWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (inputBlocked())
        return;
    // On release, buttons() no longer contains the button let go, so the key state of WM_LBUTTONUP
    // lacks MK_LBUTTON.
    uint32_t m = e->button() == Qt::LeftButton    ? WM_LBUTTONUP
                 : e->button() == Qt::RightButton ? WM_RBUTTONUP
                                                  : uint32_t(0);
    if (m && Backend::instance())
        Backend::instance()->mouseInput(handle_, m, e->position(), e->buttons(), e->modifiers());
}

void SurfaceWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (inputBlocked())
        return;
    uint32_t m = e->button() == Qt::LeftButton    ? WM_LBUTTONDBLCLK
                 : e->button() == Qt::RightButton ? WM_RBUTTONDBLCLK
                                                  : uint32_t(0);
    if (m && Backend::instance())
        Backend::instance()->mouseInput(handle_, m, e->position(), e->buttons(), e->modifiers());
}

void SurfaceWidget::mouseMoveEvent(QMouseEvent* e) {
    if (inputBlocked())
        return;
    if (Backend::instance())
        Backend::instance()->mouseInput(handle_, WM_MOUSEMOVE, e->position(), e->buttons(),
                                        e->modifiers());
}

void Backend::dialogKey(Hwnd dialog, int key, bool& handled) {
    handled = false;
    if (key == Qt::Key_Escape) {
        handled = true;
        deliver(dialog, WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), 0);
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // the focused push button, else the default button, else IDOK
        int id = IDOK;
        Hwnd button;
        {
            Model& m = Model::get();
            std::lock_guard lock(m.mutex);
            WindowState* f = m.find(m.focus);
            // The comparison admits just plain and default push buttons, so Enter on a focused
            // check box goes on to the default button. The button must also be a direct child of
            // this dialog.
            if (f && f->kind == Kind::Button && f->parent == dialog &&
                (f->style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON) {
                id = f->id;
                button = f->handle;
            } else if (WindowState* d = m.find(dialog)) {
                // The first default button in creation order wins. With none, id stays IDOK and
                // the button handle stays empty.
                for (Hwnd c : d->children) {
                    WindowState* w = m.find(c);
                    if (w && w->kind == Kind::Button &&
                        (w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
                        id = w->id;
                        button = c;
                        break;
                    }
                }
            }
            // A disabled button swallows no key: handled stays false, and keyPressEvent then
            // offers Enter to the dialog's procedure as WM_KEYDOWN.
            if (WindowState* b = m.find(button); b && (b->style & WS_DISABLED))
                return;
        }
        handled = true;
        deliver(dialog, WM_COMMAND, makeWParam(uint32_t(id), BN_CLICKED), toLParam(button));
    }
}

void SurfaceWidget::keyPressEvent(QKeyEvent* e) {
    Backend* b = Backend::instance();
    if (!b || inputBlocked()) {
        QWidget::keyPressEvent(e);
        return;
    }
    if (dialog_) {
        if (!isWindow()) { // a child dialog leaves Esc and Enter to the dialog it lies in
            e->ignore();
            return;
        }
        bool handled = false;
        b->dialogKey(handle_, e->key(), handled);
        // A key no control took reaches the window's own procedure, which answers whether it
        // used it (its shortcuts).
        if (!handled)
            if (uint32_t vk = virtualKey(e->key()))
                handled = deliver(handle_, WM_KEYDOWN, vk, 0) != 0;
        if (!handled)
            e->ignore();
        return;
    }
    if (uint32_t vk = virtualKey(e->key()))
        deliver(handle_, WM_KEYDOWN, vk, 0);
    // Key and character are separate messages: typing a sends WM_KEYDOWN with the code of A and
    // then WM_CHAR with a. Going through UCS-4 sends a character outside the basic plane as one
    // message instead of two surrogates.
    for (char32_t c : e->text().toUcs4())
        deliver(handle_, WM_CHAR, c, 0);
}

void SurfaceWidget::keyReleaseEvent(QKeyEvent* e) {
    // Dialogs get no WM_KEYUP; the ignored event passes to the parent widget.
    if (dialog_ || inputBlocked()) {
        e->ignore();
        return;
    }
    if (uint32_t vk = virtualKey(e->key()))
        deliver(handle_, WM_KEYUP, vk, 0);
}

void SurfaceWidget::closeEvent(QCloseEvent* e) {
    // Windows close only when their procedure destroys them (WM_CLOSE's default does).
    e->ignore();
    // A disabled window, such as one waiting behind a modal dialog, is not even asked to close.
    if (!inputBlocked())
        deliver(handle_, WM_CLOSE, 0, 0);
}

void SurfaceWidget::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    if (dialog_)
        return;
    Model& m = Model::get();
    {
        // The lock ends before the message is sent, as the window procedure may well call back
        // into the model.
        std::lock_guard lock(m.mutex);
        m.focus = handle_;
    }
    deliver(handle_, WM_SETFOCUS, 0, 0);
}

void SurfaceWidget::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    if (!dialog_)
        deliver(handle_, WM_KILLFOCUS, 0, 0);
}

void SurfaceWidget::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    m.cursorWindow = handle_;
}

void SurfaceWidget::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && isWindow()) {
        bool minimised = isMinimized();
        // Recording the state matters to render: its DVisible step reads minimised, and a stale
        // value would minimise a window the user had restored.
        mutate(handle_, 0, [&](WindowState& w) { w.minimised = minimised; });
    }
}

bool SurfaceWidget::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // The tip is looked up by position at the moment it is needed, so different areas of one
        // window can have their own. Returning true keeps QWidget from showing its own tool tip as
        // well.
        std::string tip = toolTipAt(handle_, Point{help->pos().x(), help->pos().y()});
        if (tip.empty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), QString::fromStdString(tip), this);
        return true;
    }
    return QWidget::event(e);
}

// ---- up-down ------------------------------------------------------------------------------

UpDownWidget::UpDownWidget(QWidget* parent, Hwnd handle, bool horizontal)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)),
      horizontal_(horizontal) {
    up_->setArrowType(horizontal ? Qt::RightArrow : Qt::UpArrow);
    down_->setArrowType(horizontal ? Qt::LeftArrow : Qt::DownArrow);
    // Holding a button repeats its clicks, and NoFocus leaves the keyboard focus where it was, for
    // example in an edit beside it. The property lets a handler get from the button back to the
    // control's handle.
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setProperty("pm_hwnd", handle.value);
    }
}

void UpDownWidget::resizeEvent(QResizeEvent*) {
    if (horizontal_) {
        // The second button takes the odd pixel, leaving no gap: a width of 17 gives 8 to down on
        // the left and 9 to up on the right. Stacked vertically, up comes first, on top.
        int half = width() / 2;
        down_->setGeometry(0, 0, half, height());
        up_->setGeometry(half, 0, width() - half, height());
    } else {
        int half = height() / 2;
        up_->setGeometry(0, 0, width(), half);
        down_->setGeometry(0, half, width(), height() - half);
    }
}

} // namespace pm::ui::detail
