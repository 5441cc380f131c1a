// One Qt widget per control: creation, rendering of the model into it, and the turning of
// its signals into notifications. Qt keeps the look; the model keeps the truth, so every
// widget change the user makes is written to the model first and then reported.
#include "platform/ui/detail/backend.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabBar>
#include <QToolButton>

namespace pm::ui::detail {

// The class name is compared after upperName, so the literals here must stay in capitals. The kind
// chosen decides both the widget that makeWidget creates and the signals that wire connects.
Kind kindOf(std::string_view className) {
    const std::string name = upperName(className);
    if (name == "BUTTON")
        return Kind::Button;
    if (name == "STATIC")
        return Kind::Static;
    if (name == "EDIT")
        return Kind::Edit;
    if (name == "COMBOBOX")
        return Kind::ComboBox;
    if (name == "LISTBOX")
        return Kind::ListBox;
    if (name == "SCROLLBAR")
        return Kind::ScrollBar;
    if (name == "MSCTLS_PROGRESS32")
        return Kind::Progress;
    if (name == "MSCTLS_TRACKBAR32")
        return Kind::TrackBar;
    if (name == "MSCTLS_UPDOWN32")
        return Kind::UpDown;
    if (name == "SYSTABCONTROL32")
        return Kind::Tab;
    if (name == "#32770")
        return Kind::Dialog;
    // A name that matches none of the above, such as a class the application registered itself,
    // counts as a plain window and gets a SurfaceWidget.
    return Kind::Window;
}

// Translates the style bits into Qt flags. A child returns at once with Qt::Widget, because any
// window flag would turn it into a top-level window of its own.
Qt::WindowFlags windowFlagsFor(const WindowState& s) {
    if (s.style & WS_CHILD)
        return Qt::Widget;
    Qt::WindowFlags f = s.kind == Kind::Dialog ? Qt::Dialog : Qt::Window;
    // Without this hint Qt adds its default title bar and buttons; with it, a window has just the
    // decorations that the tests below add.
    f |= Qt::CustomizeWindowHint;
    // WS_CAPTION is made of two bits, one of which is WS_BORDER, so the whole mask is compared. A
    // window with just a border must not get a title bar.
    if ((s.style & WS_CAPTION) == WS_CAPTION)
        f |= Qt::WindowTitleHint;
    else if (s.style & WS_POPUP)
        f |= Qt::FramelessWindowHint;
    // The system menu and the close button come and go together: taking SysClose out of the system
    // menu removes both.
    if ((s.style & WS_SYSMENU) && !(s.removedSysCommands & SysClose))
        f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (s.style & WS_MINIMIZEBOX && !(s.style & WS_CHILD))
        f |= Qt::WindowMinimizeButtonHint;
    // The maximize button also needs WS_THICKFRAME, so a window of fixed size gets none even when
    // its style has WS_MAXIMIZEBOX.
    if ((s.style & WS_MAXIMIZEBOX) && (s.style & WS_THICKFRAME) &&
        !(s.removedSysCommands & SysMaximize))
        f |= Qt::WindowMaximizeButtonHint;
    if (s.exStyle & WS_EX_TOPMOST)
        f |= Qt::WindowStaysOnTopHint;
    return f;
}

// Copies the state under the lock, so that callers can go on to deliver messages without holding
// the mutex. The copy does not follow later changes, and when `found` is false it is a default
// WindowState that must not be used.
WindowState snapshot(Hwnd h, bool& found) {
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    WindowState* w = m.find(h);
    found = w != nullptr;
    return w ? *w : WindowState{};
}

namespace {

// Expects a value already masked with BS_TYPEMASK. The button types are numbers in a field, not
// separate bits, so an unmasked style would match nothing as soon as it had another bit set.
bool isCheckType(uint32_t type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
           type == BS_AUTO3STATE;
}
bool isRadioType(uint32_t type) {
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// Chooses the widget class from the kind and the style bits. The result carries no text, range or
// items yet; createWidget marks everything dirty so that the first rendering fills them in.
QWidget* makeWidget(const WindowState& s, QWidget* parent) {
    switch (s.kind) {
    case Kind::Window:
    case Kind::Dialog:
        return new SurfaceWidget(parent, s.handle, s.kind == Kind::Dialog, windowFlagsFor(s));
    case Kind::Button: {
        uint32_t type = s.style & BS_TYPEMASK;
        bool pushLike = s.style & BS_PUSHLIKE;
        if (type == BS_GROUPBOX)
            return new QGroupBox(parent);
        // A check box or radio button with BS_PUSHLIKE skips these two branches and becomes a
        // checkable push button further down.
        if (isCheckType(type) && !pushLike) {
            auto* b = new QCheckBox(parent);
            b->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
            return b;
        }
        if (isRadioType(type) && !pushLike) {
            auto* b = new QRadioButton(parent);
            b->setAutoExclusive(false); // the model groups radio buttons the Windows way
            return b;
        }
        auto* b = new QPushButton(parent);
        // Qt may make a focused auto-default button the default one by itself. Turning that off
        // leaves the choice to BS_DEFPUSHBUTTON.
        b->setAutoDefault(false);
        b->setDefault(type == BS_DEFPUSHBUTTON);
        b->setFlat(s.style & BS_FLAT);
        // What gets here with a check or radio type has BS_PUSHLIKE: it looks like a push button
        // but stays down while checked. Exclusivity is off for the same reason as for real radio
        // buttons.
        if (isCheckType(type) || isRadioType(type)) {
            b->setCheckable(true);
            b->setAutoExclusive(false);
        }
        return b;
    }
    case Kind::Static: {
        // The type is a number within the style, hence the mask. Rectangles, frames and etched
        // lines need no content and become a QFrame; text, icons and bitmaps share QLabel.
        uint32_t type = s.style & SS_TYPEMASK;
        switch (type) {
        case SS_BLACKRECT:
        case SS_GRAYRECT:
        case SS_WHITERECT:
        case SS_BLACKFRAME:
        case SS_GRAYFRAME:
        case SS_WHITEFRAME:
        case SS_ETCHEDHORZ:
        case SS_ETCHEDVERT:
        case SS_ETCHEDFRAME:
            return new QFrame(parent);
        default:
            return new QLabel(parent);
        }
    }
    case Kind::Edit:
        if (s.style & ES_MULTILINE)
            return new QPlainTextEdit(parent);
        return new QLineEdit(parent);
    case Kind::ComboBox: {
        auto* c = new QComboBox(parent);
        // The combo box type takes two bits, and CBS_DROPDOWNLIST (3) contains the bit of
        // CBS_DROPDOWN (2). A plain bit test would therefore make a drop-down list editable: 3 & 3
        // is 3, not 2, so it stays read-only here.
        c->setEditable((s.style & 0x3) == CBS_DROPDOWN);
        // Otherwise Enter in the edit field would add an item to the widget that the model's list
        // does not have, and the indexes of the two would drift apart.
        c->setInsertPolicy(QComboBox::NoInsert);
        return c;
    }
    case Kind::ListBox:
        return new QListWidget(parent);
    case Kind::ScrollBar:
        return new QScrollBar((s.style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
    case Kind::Progress: {
        auto* p = new QProgressBar(parent);
        p->setTextVisible(false);
        return p;
    }
    case Kind::TrackBar:
        return new QSlider((s.style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
    case Kind::UpDown:
        return new UpDownWidget(parent, s.handle, s.style & UDS_HORZ);
    case Kind::Tab: {
        auto* t = new QTabBar(parent);
        t->setExpanding(false);
        t->setDrawBase(true);
        return t;
    }
    }
    return new QWidget(parent);
}

// ---- notifications from the widgets --------------------------------------------------------

// Windows radio groups: from the nearest earlier sibling with WS_GROUP up to the next one.
std::vector<Hwnd> radioGroup(Hwnd h) {
    // The answer holds every kind of control in the range, not just radio buttons, so the caller
    // has to filter. It is empty when the window, its parent or its place among the children
    // cannot be found.
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    std::vector<Hwnd> group;
    WindowState* w = m.find(h);
    if (!w || !w->parent)
        return group;
    WindowState* p = m.find(w->parent);
    if (!p)
        return group;
    const auto& sibs = p->children;
    auto at = std::find(sibs.begin(), sibs.end(), h);
    if (at == sibs.end())
        return group;
    // Walks back from h itself, so a button that has WS_GROUP starts its own group. Without any
    // WS_GROUP before it, the group starts at the first child.
    auto first = at;
    while (first != sibs.begin()) {
        WindowState* s = m.find(*first);
        if (s && (s->style & WS_GROUP))
            break;
        --first;
    }
    for (auto it = first; it != sibs.end(); ++it) {
        WindowState* s = m.find(*it);
        if (!s)
            continue;
        // The first entry may carry WS_GROUP, as it opens the group; on a later one the flag opens
        // the next group. With A (WS_GROUP), B, C and D (WS_GROUP), a click on C walks back to A
        // and then collects A, B and C.
        if (it != first && (s->style & WS_GROUP))
            break;
        group.push_back(*it);
    }
    return group;
}

// Qt has already toggled its own widget when this runs. Each branch therefore marks DCheck, even
// where the value stays as it was, so that the widget is rendered again from the model.
void buttonClicked(Hwnd h) {
    bool found;
    WindowState s = snapshot(h, found);
    if (!found)
        return;
    uint32_t type = s.style & BS_TYPEMASK;
    if (type == BS_AUTOCHECKBOX) {
        // Anything but BST_CHECKED turns into checked, so an indeterminate box goes to 1 and not
        // to 0.
        mutate(h, DCheck, [](WindowState& w) { w.check = w.check == BST_CHECKED ? 0 : 1; });
    } else if (type == BS_AUTO3STATE) {
        // Cycles through 0, 1, 2 and back to 0; from 2 the sum is 3, and 3 % 3 is 0.
        mutate(h, DCheck, [](WindowState& w) { w.check = (w.check + 1) % 3; });
    } else if (type == BS_AUTORADIOBUTTON) {
        for (Hwnd other : radioGroup(h)) {
            mutate(other, DCheck, [&](WindowState& w) {
                // The group can contain labels, edits or manual radio buttons. They must keep
                // their check value, so the test is made on each window's own kind and type.
                if (w.kind == Kind::Button && (w.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                    w.check = other == h ? 1 : 0;
            });
        }
    } else {
        // push buttons and manual check boxes keep the state the model has
        mutate(h, DCheck, [](WindowState&) {});
    }
    // Sent last, so that a parent asking for the check state in its handler gets the new one.
    notifyParent(h, BN_CLICKED);
}

// Reports a scroll step to the parent, which is where Windows controls send their scroll messages.
// A control without a parent reports nothing.
void scrollTo(Hwnd h, uint32_t code, int thumb) {
    bool found;
    WindowState s = snapshot(h, found);
    if (!found || !s.parent)
        return;
    // The bit for "vertical" differs between the two classes, so the kind decides which one is
    // tested.
    bool vertical = s.kind == Kind::TrackBar ? (s.style & TBS_VERT) : (s.style & SBS_VERT);
    uint32_t message = vertical ? WM_VSCROLL : WM_HSCROLL;
    // The position goes along just with the two thumb codes; for line, page and end codes that
    // part of wParam is 0.
    uint32_t hi = (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) ? uint32_t(thumb) : 0;
    deliver(s.parent, message, makeWParam(code, hi), toLParam(h));
}

// Runs on actionTriggered, which Qt emits after moving the slider position but before changing the
// value. The call posted at the end captures the handle and not the slider, since the widget may
// be gone by the time it runs.
void scrollAction(Hwnd h, QAbstractSlider* slider, int action) {
    uint32_t code;
    switch (action) {
    // Adding in Qt means moving towards the maximum, which Windows calls "down" for lines and
    // pages and "bottom" for the end.
    case QAbstractSlider::SliderSingleStepAdd:
        code = SB_LINEDOWN;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        code = SB_LINEUP;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        code = SB_PAGEDOWN;
        break;
    case QAbstractSlider::SliderPageStepSub:
        code = SB_PAGEUP;
        break;
    case QAbstractSlider::SliderToMinimum:
        code = SB_TOP;
        break;
    case QAbstractSlider::SliderToMaximum:
        code = SB_BOTTOM;
        break;
    case QAbstractSlider::SliderMove:
        code = SB_THUMBTRACK;
        break;
    default:
        return;
    }
    // The value is still the old one at this point, so the position has to come from
    // sliderPosition().
    int position = slider->sliderPosition();
    Kind kind = read(h, Kind::Window, [](WindowState& w) { return w.kind; });
    if (kind == Kind::TrackBar) // a track bar moves itself; a scroll bar waits for its owner
        mutate(h, 0, [&](WindowState& w) { w.pos = position; });
    scrollTo(h, code, position);
    // A drag sends many SB_THUMBTRACK codes and is closed by sliderReleased. Every other action is
    // complete in itself and gets its SB_ENDSCROLL at once.
    if (code != SB_THUMBTRACK)
        scrollTo(h, SB_ENDSCROLL, 0);
    // Qt applies its own position after this signal; bring the model's back afterwards.
    if (Backend* b = Backend::instance())
        b->post([h] { mutate(h, DRange, [](WindowState&) {}); });
}

// Closes a drag: the final position first, then the end code, in the order a scroll handler
// expects.
void sliderReleased(Hwnd h, QAbstractSlider* slider) {
    int position = slider->sliderPosition();
    scrollTo(h, SB_THUMBPOSITION, position);
    scrollTo(h, SB_ENDSCROLL, 0);
}

// The row is stored without a dirty flag because the widget already shows it. It is -1 when the
// list has no current row.
void listRowChanged(Hwnd h, int row) {
    bool notify = false;
    mutate(h, 0, [&](WindowState& w) {
        w.selection = row;
        notify = w.kind == Kind::ComboBox || (w.style & LBS_NOTIFY);
    });
    if (notify)
        notifyParent(h, LBN_SELCHANGE);
}

void tabChanged(Hwnd h, int index) {
    bool found;
    WindowState s = snapshot(h, found);
    if (!found || !s.parent)
        return;
    mutate(h, 0, [&](WindowState& w) { w.selection = index; });
    // The header lives on this stack frame and travels as a pointer, so the parent may use it just
    // while it handles the message. The index is stored before, so the handler can already ask for
    // the new tab.
    NotifyHeader hdr{h, static_cast<uint32_t>(s.id), TCN_SELCHANGE};
    deliver(s.parent, WM_NOTIFY, static_cast<WPARAM>(s.id), reinterpret_cast<LPARAM>(&hdr));
}

} // namespace

// Up-down arrows: UDN_DELTAPOS first (a non-zero answer refuses), then the position moves
// within the range (or wraps with UDS_WRAP), the buddy shows it, and WM_VSCROLL follows.
void upDownStep(Hwnd h, int delta) {
    bool found;
    WindowState s = snapshot(h, found);
    if (!found || !s.parent)
        return;
    // The parent receives a pointer to `nm` and may change its delta. That is why the step below
    // is taken from nm.delta and not from the argument.
    NmUpDown nm;
    nm.hdr = NotifyHeader{h, static_cast<uint32_t>(s.id), UDN_DELTAPOS};
    nm.pos = s.pos;
    nm.delta = delta;
    if (deliver(s.parent, WM_NOTIFY, static_cast<WPARAM>(s.id), reinterpret_cast<LPARAM>(&nm)))
        return;
    // A range may run backwards, with min above max. The limits are sorted for the comparisons,
    // and the direction is handled apart from them.
    int lo = std::min(s.range.min, s.range.max), hi = std::max(s.range.min, s.range.max);
    // A positive delta moves towards range.max in both cases. With min 100, max 0 and position 50,
    // a delta of +1 becomes a step of -1 and gives 49.
    int step = s.range.min <= s.range.max ? nm.delta : -nm.delta;
    int next = s.pos + step;
    // Wrapping jumps to the other end and does not carry the remainder over. In a range of 0 to
    // 10, position 8 with a step of 5 gives 13, which becomes 0 with UDS_WRAP and 10 without it.
    if (next > hi)
        next = (s.style & UDS_WRAP) ? lo : hi;
    if (next < lo)
        next = (s.style & UDS_WRAP) ? hi : lo;
    mutate(h, DRange, [&](WindowState& w) { w.pos = next; });
    if ((s.style & UDS_SETBUDDYINT) && s.buddy)
        setWindowText(s.buddy, std::to_string(next));
    // A horizontal control reports with WM_HSCROLL instead. By now the model and the buddy hold
    // the new position, so the handler can read either.
    uint32_t message = (s.style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
    deliver(s.parent, message, makeWParam(SB_THUMBPOSITION, uint32_t(next)), toLParam(h));
    deliver(s.parent, message, makeWParam(SB_ENDSCROLL, 0), toLParam(h));
}

// The up-down control whose buddy is `edit` and that takes the arrow keys, if any.
Hwnd arrowKeyUpDown(Hwnd edit) {
    // Looks among the siblings of the edit control, so an up-down control with another parent is
    // not found. If several qualify, the first in child order wins.
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    WindowState* e = m.find(edit);
    if (!e || !e->parent)
        return {};
    WindowState* p = m.find(e->parent);
    if (!p)
        return {};
    for (Hwnd c : p->children)
        if (WindowState* w = m.find(c);
            w && w->kind == Kind::UpDown && w->buddy == edit && (w->style & UDS_ARROWKEYS))
            return c;
    return {};
}

// The connected handlers keep the handle and look the state up again on each call, because the
// model entry can disappear while the widget still exists. A failed cast leaves the control
// without signals, as with a group box, which is no QAbstractButton.
void Backend::wire(Hwnd h, QWidget* w, Kind kind, uint32_t style) {
    w->installEventFilter(this);
    switch (kind) {
    case Kind::Button:
        // The clicked signal is not emitted by setChecked, so rendering a check state into the
        // widget does not come back as a notification.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            connect(b, &QAbstractButton::clicked, this, [h] { buttonClicked(h); });
        break;
    case Kind::Edit:
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // textEdited fires for the user's typing but not for setText, so no rendering guard is
            // needed here.
            connect(e, &QLineEdit::textEdited, this, [h](const QString& text) {
                mutate(h, 0, [&](WindowState& s) { s.text = text.toStdString(); });
                notifyParent(h, EN_CHANGE);
            });
        } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
            // QPlainTextEdit has no signal for user edits alone: textChanged also fires when the
            // model's text is put into the widget. Without the rendering() test each such update
            // would send EN_CHANGE.
            connect(p, &QPlainTextEdit::textChanged, this, [this, h, p] {
                if (rendering())
                    return;
                std::string text = p->toPlainText().toStdString();
                mutate(h, 0, [&](WindowState& s) { s.text = text; });
                notifyParent(h, EN_CHANGE);
            });
        }
        break;
    case Kind::ComboBox:
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            // activated reports the user's choice, even when the same item is picked again, and
            // stays silent when the program sets the index.
            connect(c, &QComboBox::activated, this, [h, c](int index) {
                std::string text = c->itemText(index).toStdString();
                mutate(h, 0, [&](WindowState& s) {
                    s.selection = index;
                    s.text = text;
                });
                notifyParent(h, CBN_SELCHANGE);
            });
            // There is a line edit just in an editable combo box. It gets the combo box's handle,
            // so events arriving at it are reported for the combo box.
            if (QLineEdit* e = c->lineEdit()) {
                e->installEventFilter(this);
                e->setProperty("pm_hwnd", h.value);
                connect(e, &QLineEdit::textEdited, this, [h](const QString& text) {
                    mutate(h, 0, [&](WindowState& s) { s.text = text.toStdString(); });
                    notifyParent(h, 5 /* CBN_EDITCHANGE */);
                });
            }
        }
        break;
    case Kind::ListBox:
        if (auto* l = qobject_cast<QListWidget*>(w)) {
            connect(l, &QListWidget::currentRowChanged, this,
                    [h](int row) { listRowChanged(h, row); });
            // itemChanged fires for any change of an item, its text included. Comparing with the
            // model's flag filters out those that did not touch the check mark.
            connect(l, &QListWidget::itemChanged, this, [h, l](QListWidgetItem* item) {
                int row = l->row(item);
                bool checked = item->checkState() == Qt::Checked;
                bool changed = false;
                mutate(h, 0, [&](WindowState& s) {
                    // row() answers -1 for an item that is not in the list, and the model's list
                    // may have another length than the widget's, so both ends are checked before
                    // indexing.
                    if (row >= 0 && row < int(s.items.size()) && s.items[row].checked != checked) {
                        s.items[row].checked = checked;
                        changed = true;
                    }
                });
                if (changed)
                    notifyParent(h, LBN_CHECKCHANGE);
            });
            connect(l, &QListWidget::itemDoubleClicked, this,
                    [h](QListWidgetItem*) { notifyParent(h, LBN_DBLCLK); });
        }
        break;
    case Kind::TrackBar:
    case Kind::ScrollBar:
        if (auto* s = qobject_cast<QAbstractSlider*>(w)) {
            connect(s, &QAbstractSlider::actionTriggered, this,
                    [h, s](int action) { scrollAction(h, s, action); });
            connect(s, &QAbstractSlider::sliderReleased, this, [h, s] { sliderReleased(h, s); });
        }
        break;
    case Kind::UpDown:
        if (auto* u = dynamic_cast<UpDownWidget*>(w)) {
            connect(u->upButton(), &QToolButton::clicked, this, [h] { upDownStep(h, +1); });
            connect(u->downButton(), &QToolButton::clicked, this, [h] { upDownStep(h, -1); });
        }
        break;
    case Kind::Tab:
        if (auto* t = qobject_cast<QTabBar*>(w))
            connect(t, &QTabBar::currentChanged, this, [h](int index) { tabChanged(h, index); });
        break;
    default:
        break;
    }
    (void)style;
}

void Backend::createWidget(Hwnd h) {
    bool found;
    WindowState s = snapshot(h, found);
    if (!found)
        return;
    // The owner serves as Qt parent when there is no parent window. Qt then keeps the owned window
    // above its owner. If neither has a widget, the new one has no Qt parent.
    QWidget* parent = nullptr;
    if (s.parent)
        parent = widget(s.parent);
    else if (s.owner)
        parent = widget(s.owner);
    QWidget* w = makeWidget(s, parent);
    // Must come before any event reaches the filter, since handleOf finds the window through this
    // property.
    w->setProperty("pm_hwnd", h.value);
    // Qt would otherwise end the application when its last visible window closes. Here the loops
    // end through postQuitMessage.
    if (!(s.style & WS_CHILD))
        w->setAttribute(Qt::WA_QuitOnClose, false);
    widgets_[h.value] = w;
    wire(h, w, s.kind, s.style);
    {
        Model& m = Model::get();
        std::lock_guard lock(m.mutex);
        // The state is looked up again, because the snapshot is a copy and marking it would have
        // no effect. The inner block releases the lock before flushRender.
        if (WindowState* st = m.find(h))
            m.markDirty(*st, DAll);
    }
    flushRender();
}

void Backend::destroyWidget(Hwnd h) {
    // Timers are dropped even if the window has no widget.
    dropTimers(h);
    auto it = widgets_.find(h.value);
    if (it == widgets_.end())
        return;
    // The guarded pointer is null if Qt has already deleted the widget together with its parent.
    QPointer<QWidget> w = it->second;
    widgets_.erase(it);
    if (w) {
        // An invalid QVariant removes the property, so late events on this widget no longer lead
        // to the destroyed handle. Hiding follows at once because deleteLater waits for the event
        // loop.
        w->setProperty("pm_hwnd", QVariant());
        w->hide();
        w->deleteLater(); // it may be the sender of the signal being handled
    }
}

QWidget* Backend::widget(Hwnd h) const {
    auto it = widgets_.find(h.value);
    return it == widgets_.end() ? nullptr : it->second.data();
}

// Climbs from an inner widget to the control that carries the handle. The climb ends at the first
// window, so a popup without a handle of its own is not taken for the window that opened it.
Hwnd Backend::handleOf(const QObject* object) {
    for (const QObject* o = object; o; o = o->parent()) {
        QVariant v = o->property("pm_hwnd");
        if (v.isValid())
            return Hwnd{v.toUInt()};
        if (o->isWidgetType() && static_cast<const QWidget*>(o)->isWindow())
            break;
    }
    return {};
}

// ---- events of the control widgets ---------------------------------------------------------

bool Backend::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) { // most events (paint, layout ...) are none of ours
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::KeyPress:
    case QEvent::ContextMenu:
    case QEvent::Drop:
        break;
    default:
        return false;
    }
    Hwnd h = handleOf(watched);
    if (!h)
        return false;
    Kind kind = read(h, Kind::Window, [](WindowState& w) { return w.kind; });
    const bool editLike = kind == Kind::Edit || kind == Kind::ComboBox;
    switch (event->type()) {
    case QEvent::FocusIn: {
        Model& m = Model::get();
        {
            // The lock covers just this assignment; the notification below runs the parent's code,
            // which may itself need the model.
            std::lock_guard lock(m.mutex);
            m.focus = h;
        }
        if (kind == Kind::Edit)
            notifyParent(h, EN_SETFOCUS);
        else if (kind == Kind::ComboBox)
            notifyParent(h, CBN_SETFOCUS);
        return false;
    }
    case QEvent::FocusOut:
        if (kind == Kind::Edit)
            notifyParent(h, EN_KILLFOCUS);
        else if (kind == Kind::ComboBox)
            notifyParent(h, CBN_KILLFOCUS);
        return false;
    case QEvent::KeyPress: {
        // Keys count as editing for an edit control, or for a combo box when they arrive at its
        // line edit. Elsewhere Qt's own key handling is left alone.
        if (!editLike || (kind == Kind::ComboBox && !qobject_cast<QLineEdit*>(watched)))
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // The window is asked first through the matching message. If passesToDefault answers
        // false, the key is swallowed and Qt does not paste.
        if (key->matches(QKeySequence::Paste))
            return !passesToDefault(h, WM_PASTE, 0, 0);
        if (key->matches(QKeySequence::Copy))
            return !passesToDefault(h, WM_COPY, 0, 0);
        if (key->matches(QKeySequence::Cut))
            return !passesToDefault(h, WM_CUT, 0, 0);
        // The arrows go to an attached up-down control if there is one; otherwise they move the
        // cursor as usual.
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            if (Hwnd spin = arrowKeyUpDown(h)) {
                upDownStep(spin, key->key() == Qt::Key_Up ? +1 : -1);
                return true;
            }
            return false;
        }
        QString text = key->text();
        if (text.isEmpty())
            return false;
        // Decoding to UCS-4 gives one WM_CHAR per character, even for one that takes two QChar
        // units. Enter (0x0D) and Tab (0x09) are below 0x20 and skip the question, while "A"
        // (0x41) is asked about. One refusal swallows the whole key event.
        for (char32_t c : text.toUcs4()) {
            if (c < 0x20 && c != 0x08)
                continue; // only characters and backspace reach WM_CHAR
            if (!passesToDefault(h, WM_CHAR, c, 0))
                return true;
        }
        return false;
    }
    case QEvent::ContextMenu:
        if (editLike)
            return !passesToDefault(h, WM_CONTEXTMENU, toLParam(h), 0);
        return false;
    // Dropped text is treated as a paste, so a control that refuses WM_PASTE refuses the drop as
    // well.
    case QEvent::Drop:
        if (editLike)
            return !passesToDefault(h, WM_PASTE, 0, 0);
        return false;
    default:
        return false;
    }
}

} // namespace pm::ui::detail
