// Scripted answers, simulated input through the real widgets, and views of what was rendered.
#include "platform/ui/testing.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/ui/controls.h"
#include "platform/ui/detail/backend.h"
#include "platform/ui/detail/script.h"
#include "platform/ui/window.h"

namespace pm::ui::detail {
// Lets a test drive the user interface and read back what it shows. The scripting calls store
// canned answers in one ScriptState behind its mutex and copy its records out. The simulated
// control input goes through withWidget, which moves to the user-interface thread, flushes pending
// renders and casts the handle's widget to the expected type before acting on it. The views read
// widget properties or pixels on that same thread, and layoutProblems measures the child controls
// of a dialog. A missing or wrong widget shows up as false or an empty result, so callers must
// look at what they get back.
void trayEventForTests(Hwnd owner, uint32_t id, uint32_t mouseMessage);
}

namespace pm::ui::testing {

using namespace detail;

// ---- scripting ------------------------------------------------------------------------------

void setScripted(bool on) {
    // Each function of this section takes this same mutex around its access, so the test thread
    // and the user-interface thread can both use the state.
    ScriptState& s = ScriptState::get();
    std::lock_guard lock(s.mutex);
    s.on = on;
}

bool scripted() {
    ScriptState& s = ScriptState::get();
    std::lock_guard lock(s.mutex);
    return s.on;
}

void queueMessageBoxAnswer(int answer) {
    ScriptState& s = ScriptState::get();
    std::lock_guard lock(s.mutex);
    s.boxAnswers.push_back(answer);
}

std::vector<MessageBoxRecord> messageBoxes() {
    ScriptState& s = ScriptState::get();
    std::lock_guard lock(s.mutex);
    // A copy made under the lock: boxes recorded later do not appear in it, so ask again after
    // each step.
    return s.boxes;
}

void queueFolderAnswer(std::vector<std::string> foldersVisited) {
    ScriptState& s = ScriptState::get();
    std::lock_guard lock(s.mutex);
    // One queue entry is the whole list of folders for one browser, not one folder.
    s.folderAnswers.push_back(std::move(foldersVisited));
}

std::vector<FolderBrowserRecord> folderBrowsers() {
    ScriptState& s = ScriptState::get();
    std::lock_guard lock(s.mutex);
    return s.folders;
}

void queueFileAnswer(std::optional<std::string> path) {
    ScriptState& s = ScriptState::get();
    std::lock_guard lock(s.mutex);
    // nullopt is queued as an answer of its own and takes its place in the order.
    s.fileAnswers.push_back(std::move(path));
}

std::vector<FileDialogRecord> fileDialogs() {
    ScriptState& s = ScriptState::get();
    std::lock_guard lock(s.mutex);
    return s.files;
}

void queueMenuChoice(uint32_t commandId) {
    ScriptState& s = ScriptState::get();
    std::lock_guard lock(s.mutex);
    s.menuChoices.push_back(commandId);
}

std::vector<MenuRecord> menus() {
    ScriptState& s = ScriptState::get();
    std::lock_guard lock(s.mutex);
    return s.menus;
}

int beepCount() {
    ScriptState& s = ScriptState::get();
    std::lock_guard lock(s.mutex);
    return s.beeps;
}

void clearRecords() {
    ScriptState& s = ScriptState::get();
    std::lock_guard lock(s.mutex);
    // Unused answers go as well as the records, so nothing left over from one test answers a
    // question in the next. The on/off switch is not touched; setScripted alone changes it.
    s.boxAnswers.clear();
    s.folderAnswers.clear();
    s.fileAnswers.clear();
    s.menuChoices.clear();
    s.boxes.clear();
    s.folders.clear();
    s.files.clear();
    s.menus.clear();
    s.beeps = 0;
}

// ---- input ----------------------------------------------------------------------------------

namespace {

// Runs `fn` with the control's widget on the user-interface thread, after pending renders.
template <class W> bool withWidget(Hwnd h, const std::function<bool(W*)>& fn) {
    // The handle and the callable are captured by value, so the lambda does not refer to this
    // function's parameters. Flushing first makes the widget match the latest state before it is
    // looked up. A dynamic_cast of null gives null, so an unknown handle and a widget of another
    // type both end as false.
    return callOnUi<bool>(
        [h, fn] {
            Backend* b = Backend::instance();
            b->flushRender();
            W* w = dynamic_cast<W*>(b->widget(h));
            return w ? fn(w) : false;
        },
        false);
}

// A person can only reach a control that is shown and enabled (with every parent): input
// aimed at any other is refused, so a test cannot pass through a locked control.
bool reachable(const QWidget* w) {
    // Qt folds the ancestors into both flags, so no walk up the parents is needed. isVisible() is
    // also false while the window itself has not been shown.
    return w->isEnabled() && w->isVisible();
}

int qtKey(uint32_t vk) {
    switch (vk) {
    case VK_BACK:
        return Qt::Key_Backspace;
    case VK_TAB:
        return Qt::Key_Tab;
    case VK_RETURN:
        return Qt::Key_Return;
    case VK_ESCAPE:
        return Qt::Key_Escape;
    case VK_PRIOR:
        return Qt::Key_PageUp;
    case VK_NEXT:
        return Qt::Key_PageDown;
    case VK_END:
        return Qt::Key_End;
    case VK_HOME:
        return Qt::Key_Home;
    case VK_LEFT:
        return Qt::Key_Left;
    case VK_UP:
        return Qt::Key_Up;
    case VK_RIGHT:
        return Qt::Key_Right;
    case VK_DOWN:
        return Qt::Key_Down;
    case VK_DELETE:
        return Qt::Key_Delete;
    default:
        // Letters and digits have the same code on both sides (0x41 is A in each), so they pass
        // unchanged. A key whose two codes differ needs a case of its own above.
        return static_cast<int>(vk);
    }
}

// sendEvent delivers at once and does not take ownership, so the events can live on the stack, and
// the target has handled both press and release on return.
void sendKey(QWidget* target, int key, const QString& text, Qt::KeyboardModifiers mods = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(target, &release);
}

} // namespace

bool checkOnUi(const std::function<bool()>& check, int timeoutMs) {
    // Waiting here for a posted task would block the very thread that has to run it, so the check
    // runs directly and the timeout plays no part.
    if (detail::onUiThread())
        return check();
    detail::Backend* b = detail::Backend::instance();
    if (!b)
        return false;
    // `check` may refer to the caller's locals: once the caller gave up, it must not run.
    struct Pending {
        // Shared by the waiting caller and the posted task; the last of the two to let go frees
        // it. The mutex guards all the flags, and `done` tells a false answer from no answer yet.
        std::mutex mutex;
        std::condition_variable answered;
        std::function<bool()> check;
        bool done = false, abandoned = false, result = false;
    };
    auto pending = std::make_shared<Pending>();
    pending->check = check;
    b->post([pending] {
        // The lock stays held while the check runs. A caller whose time runs out must take it
        // again before it can give up, so it cannot return while its locals are in use. With a 100
        // ms timeout and a 50 ms check started at 90 ms, the caller gets the lock at about 140 ms,
        // finds `done` set and returns the real result.
        std::lock_guard lock(pending->mutex);
        if (pending->abandoned)
            return;
        pending->result = pending->check();
        pending->done = true;
        pending->answered.notify_all();
    });
    std::unique_lock lock(pending->mutex);
    // The predicate is tested before the first wait, so an answer given before this point is not
    // lost. A negative timeout counts as 0.
    if (!pending->answered.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                    [&] { return pending->done; })) {
        // Set under the lock, so a task that starts later sees it and leaves without calling
        // `check`.
        pending->abandoned = true;
        return false;
    }
    return pending->result;
}

bool click(Hwnd button) {
    return withWidget<QAbstractButton>(button, [](QAbstractButton* b) {
        if (!reachable(b))
            return false;
        // Directly connected handlers run inside click(), so they have finished by the time true
        // is returned.
        b->click();
        return true;
    });
}

bool typeText(Hwnd edit, std::string_view text) {
    QString q = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return withWidget<QWidget>(edit, [q](QWidget* w) {
        QWidget* target = w;
        // An editable combo box takes its text through an inner line edit, so the keys go there.
        // One without a line edit receives them itself.
        if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit())
            target = c->lineEdit();
        if (!reachable(target))
            return false;
        for (QChar ch : q) {
            // Each UTF-16 unit becomes one key press and release. For 'a' the key code is that of
            // 'A' while the text stays "a", as on a keyboard; a '\b' in the text turns into the
            // Backspace key.
            int key = ch == u'\b' ? int(Qt::Key_Backspace) : int(ch.toUpper().unicode());
            sendKey(target, key, QString(ch));
        }
        return true;
    });
}

bool paste(Hwnd edit, std::string_view text) {
    QString q = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return withWidget<QWidget>(edit, [q](QWidget* w) {
        if (!reachable(w))
            return false;
        // This replaces the contents of the application's clipboard, and the text stays there
        // afterwards.
        QApplication::clipboard()->setText(q);
        // Ctrl+V with its control character, so the control's own paste handling runs instead of
        // the text being set directly.
        sendKey(w, Qt::Key_V, QString(QChar(0x16)), Qt::ControlModifier);
        return true;
    });
}

bool pressKey(Hwnd window, uint32_t virtualKey) {
    return withWidget<QWidget>(window, [window, virtualKey](QWidget* w) {
        QWidget* target = w;
        Hwnd focus = focusWindow();
        // Walks from the focus control up through its parents. If `window` is on that path, the
        // key goes to the focus control; if the focus lies elsewhere, or has no widget, the key
        // goes to `window` itself. Unlike click or typeText, this does not ask whether the target
        // is reachable.
        for (Hwnd at = focus; at; at = parentOf(at)) // the focus control, if it lies inside
            if (at == window) {
                if (QWidget* f = Backend::instance()->widget(focus))
                    target = f;
                break;
            }
        // Only Escape and Return carry text. Any other key arrives with its code alone, so a
        // letter sent this way inserts nothing in an edit field; typeText is for that.
        QString text;
        if (virtualKey == VK_ESCAPE)
            text = QString(QChar(0x1B));
        else if (virtualKey == VK_RETURN)
            text = QString(QChar(0x0D));
        sendKey(target, qtKey(virtualKey), text);
        return true;
    });
}

bool selectItem(Hwnd list, int index) {
    return withWidget<QWidget>(list, [index](QWidget* w) {
        if (!reachable(w))
            return false;
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            if (index < 0 || index >= c->count())
                return false;
            // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the
            // user, so it is emitted by hand. It also fires when the item was already selected, as
            // picking it again from the list would.
            c->setCurrentIndex(index);
            emit c->activated(index);
            return true;
        }
        if (auto* l = qobject_cast<QListWidget*>(w)) {
            if (index < 0 || index >= l->count())
                return false;
            // Qt reports a row change only when the row differs, so selecting the current row
            // again returns true without a signal.
            l->setCurrentRow(index);
            return true;
        }
        return false;
    });
}

bool setItemChecked(Hwnd list, int index, bool checked) {
    return withWidget<QListWidget>(list, [index, checked](QListWidget* l) {
        QListWidgetItem* item = l->item(index);
        // item() gives null for an index out of range, so this test covers the bounds too.
        if (!item || !reachable(l))
            return false;
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        return true;
    });
}

bool scroll(Hwnd control, uint32_t code, int thumbPos) {
    return withWidget<QAbstractSlider>(control, [code, thumbPos](QAbstractSlider* s) {
        if (!reachable(s))
            return false;
        switch (code) {
        case SB_LINEUP:
            // triggerAction takes the same path as a user's step: it announces the action and
            // keeps the position within the slider's range.
            s->triggerAction(QAbstractSlider::SliderSingleStepSub);
            break;
        case SB_LINEDOWN:
            s->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            break;
        case SB_PAGEUP:
            s->triggerAction(QAbstractSlider::SliderPageStepSub);
            break;
        case SB_PAGEDOWN:
            s->triggerAction(QAbstractSlider::SliderPageStepAdd);
            break;
        case SB_TOP:
            s->triggerAction(QAbstractSlider::SliderToMinimum);
            break;
        case SB_BOTTOM:
            s->triggerAction(QAbstractSlider::SliderToMaximum);
            break;
        case SB_THUMBTRACK:
            // The slider has to be down before it moves, since sliderMoved is emitted only in that
            // state. It stays down after this call, so a series of tracking calls forms one drag
            // that SB_THUMBPOSITION ends.
            s->setSliderDown(true);
            s->setSliderPosition(thumbPos);
            break;
        case SB_THUMBPOSITION:
            // Without tracking before it, this does the whole drag: press, move, release. After
            // tracking, thumbPos is not used and the slider is released where the last track put
            // it: tracking to 30 and then 45 ends at 45.
            if (!s->isSliderDown()) {
                s->setSliderDown(true);
                s->setSliderPosition(thumbPos);
            }
            s->setSliderDown(false);
            break;
        default:
            return false;
        }
        return true;
    });
}

bool clickUpDown(Hwnd upDown, bool up) {
    return withWidget<UpDownWidget>(upDown, [up](UpDownWidget* u) {
        if (!reachable(u))
            return false;
        (up ? u->upButton() : u->downButton())->click();
        return true;
    });
}

bool selectTab(Hwnd tab, int index) {
    return withWidget<QTabBar>(tab, [index](QTabBar* t) {
        if (index < 0 || index >= t->count() || !reachable(t))
            return false;
        // currentChanged is emitted only if the index differs from the current one.
        t->setCurrentIndex(index);
        return true;
    });
}

bool mouse(Hwnd window, uint32_t message, Point client) {
    return withWidget<SurfaceWidget>(window, [message, client](SurfaceWidget* w) {
        if (!reachable(w))
            return false;
        QEvent::Type type;
        Qt::MouseButton button = Qt::NoButton;
        Qt::MouseButtons buttons = QApplication::mouseButtons();
        switch (message) {
        case WM_MOUSEMOVE:
            type = QEvent::MouseMove;
            break;
        case WM_LBUTTONDOWN:
            type = QEvent::MouseButtonPress;
            button = Qt::LeftButton;
            break;
        case WM_LBUTTONUP:
            type = QEvent::MouseButtonRelease;
            button = Qt::LeftButton;
            break;
        case WM_LBUTTONDBLCLK:
            type = QEvent::MouseButtonDblClick;
            button = Qt::LeftButton;
            break;
        case WM_RBUTTONDOWN:
            type = QEvent::MouseButtonPress;
            button = Qt::RightButton;
            break;
        case WM_RBUTTONUP:
            type = QEvent::MouseButtonRelease;
            button = Qt::RightButton;
            break;
        default:
            return false;
        }
        // Buttons held across calls, because each event must state them itself. It is shared by
        // all windows, so a down needs its matching up before an unrelated test moves the mouse.
        static Qt::MouseButtons held;
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
            held |= button;
        if (type == QEvent::MouseButtonRelease)
            held &= ~button;
        // Follows Qt's rule that a press includes its own button and a release no longer does.
        // Left down, move, left up gives the button sets left, left, none, so the move in between
        // is seen as a drag.
        buttons = held;
        QPointF local(client.x, client.y);
        QPointF global = w->mapToGlobal(local);
        QMouseEvent event(type, local, global, button, buttons, Qt::NoModifier);
        // Sent straight to this widget, without looking for a child under the point.
        QApplication::sendEvent(w, &event);
        return true;
    });
}

bool closeWindow(Hwnd window) {
    return withWidget<QWidget>(window, [](QWidget* w) {
        // close() asks the widget's close handler, which may refuse. True therefore means that the
        // window was asked, not that it is gone.
        w->close();
        return true;
    });
}

bool resizeWindow(Hwnd window, int width, int height) {
    return withWidget<QWidget>(window, [width, height](QWidget* w) {
        // Only top-level windows are resized; a child control is refused.
        if (!w->isWindow())
            return false;
        w->resize(width, height);
        // The offscreen platform sends the resize at once; a real one when the loop runs.
        QApplication::sendPostedEvents(w, QEvent::Resize);
        return true;
    });
}

bool trayEvent(Hwnd owner, uint32_t id, uint32_t mouseMessage) {
    return callOnUi<bool>(
        [=] {
            trayEventForTests(owner, id, mouseMessage);
            // The call above returns nothing, so true says only that it was made.
            return true;
        },
        false);
}

// ---- views ---------------------------------------------------------------------------------

namespace {

void paintTree(Backend* b, Hwnd h) {
    // The parent is painted before its children, following the handle tree rather than Qt's own.
    b->paintNow(h);
    for (Hwnd c : childrenOf(h))
        paintTree(b, c);
}

QImage grabImage(Hwnd window) {
    Backend* b = Backend::instance();
    // Must run on the user-interface thread, as both callers see to. The order matters: flush the
    // state, paint the whole tree, let Qt handle the pending events, and only then take the
    // picture.
    b->flushRender();
    paintTree(b, window);
    QWidget* w = b->widget(window);
    if (!w)
        return {};
    QCoreApplication::processEvents();
    return w->grab().toImage();
}

} // namespace

bool saveScreenshot(Hwnd window, const std::string& pngPath) {
    return callOnUi<bool>(
        [&] {
            QImage img = grabImage(window);
            // A missing widget gives a null image, which counts as failure. The format is PNG
            // whatever the file's extension says.
            return !img.isNull() && img.save(QString::fromStdString(pngPath), "PNG");
        },
        false);
}

PixelBuffer grab(Hwnd window) {
    return callOnUi<PixelBuffer>([&] { return detail::toPixelBuffer(grabImage(window)); },
                                 PixelBuffer{});
}

PixelBuffer surfacePixels(Hwnd window) {
    return callOnUi<PixelBuffer>(
        [&] {
            Backend* b = Backend::instance();
            // Only this window's own surface is read, so child widgets are not in the picture,
            // unlike in grab. A window without a surface gives an empty buffer.
            b->paintNow(window);
            std::shared_ptr<QImage> s = b->surfaceOf(window);
            return s ? detail::toPixelBuffer(*s) : PixelBuffer{};
        },
        PixelBuffer{});
}

std::optional<Rendered> rendered(Hwnd control) {
    using Result = std::optional<Rendered>;
    return callOnUi<Result>(
        [control]() -> Result {
            Backend* b = Backend::instance();
            b->flushRender();
            QWidget* w = b->widget(control);
            if (!w)
                return std::nullopt;
            Rendered r;
            r.enabled = w->isEnabled();
            // isHidden() looks at the widget's own flag, so a control in a dialog that is not yet
            // shown counts as visible here although reachable would refuse it.
            r.visible = !w->isHidden();
            QRect g = w->geometry();
            r.geometry = Rect::fromSize(g.x(), g.y(), g.width(), g.height());
            // The first matching type decides which fields are filled; the others keep their
            // defaults. The window title comes last, for top-level widgets that are none of the
            // control types.
            if (auto* l = qobject_cast<QLabel*>(w))
                r.text = l->text().toStdString();
            else if (auto* gb = qobject_cast<QGroupBox*>(w))
                r.text = gb->title().toStdString();
            else if (auto* btn = qobject_cast<QAbstractButton*>(w)) {
                r.text = btn->text().toStdString();
                if (auto* cb = qobject_cast<QCheckBox*>(w))
                    r.check = cb->checkState() == Qt::PartiallyChecked ? 2
                              : cb->isChecked()                        ? 1
                                                                       : 0;
                else
                    r.check = btn->isChecked() ? 1 : 0;
            } else if (auto* e = qobject_cast<QLineEdit*>(w))
                r.text = e->text().toStdString();
            else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
                r.text = p->toPlainText().toStdString();
            else if (auto* c = qobject_cast<QComboBox*>(w)) {
                r.text = c->currentText().toStdString();
                // -1 when nothing is selected, as for the list and tab bar below.
                r.selection = c->currentIndex();
                r.count = c->count();
            } else if (auto* lw = qobject_cast<QListWidget*>(w)) {
                r.selection = lw->currentRow();
                r.count = lw->count();
            } else if (auto* pb = qobject_cast<QProgressBar*>(w))
                r.pos = pb->value();
            else if (auto* s = qobject_cast<QAbstractSlider*>(w))
                r.pos = s->value();
            else if (auto* t = qobject_cast<QTabBar*>(w)) {
                r.selection = t->currentIndex();
                r.count = t->count();
            } else if (w->isWindow())
                r.text = w->windowTitle().toStdString();
            return r;
        },
        std::nullopt);
}

namespace {

bool isContainer(QWidget* w) {
    if (qobject_cast<QGroupBox*>(w))
        return true;
    // Labels and scroll areas, which include list boxes and plain text edits, are QFrames too, but
    // they show content of their own. They are ruled out so that they still take part in the
    // overlap check.
    if (qobject_cast<QFrame*>(w))
        return !qobject_cast<QLabel*>(w) && !qobject_cast<QAbstractScrollArea*>(w) &&
               !qobject_cast<QProgressBar*>(w);
    return dynamic_cast<SurfaceWidget*>(w) != nullptr;
}

// Width the text of a control needs with its font and style, or -1 when not a text control.
int neededWidth(QWidget* w) {
    QFontMetrics fm(w->font());
    // Must come before the QAbstractButton test, since a check box is one too and would be
    // measured without its indicator.
    if (auto* c = qobject_cast<QCheckBox*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(c);
        int box = c->style()->pixelMetric(QStyle::PM_IndicatorWidth, &opt, c) +
                  c->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &opt, c);
        // The '&' marks a shortcut letter and is not drawn, so it is not measured. An 80 pixel
        // text with a 13 pixel indicator and a spacing of 6 needs 13 + 6 + 80 + 2 = 101.
        return c->text().isEmpty() ? box : box + fm.horizontalAdvance(c->text().remove(u'&')) + 2;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        if (b->text().isEmpty())
            return -1;
        int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        // An icon adds its width plus 4, and 12 is added in any case: a 60 pixel text with a 16
        // pixel icon needs 60 + 20 + 12 = 92.
        return fm.horizontalAdvance(QString(b->text()).remove(u'&')) + icon + 12;
    }
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        int widest = 0;
        for (int i = 0; i < c->count(); ++i)
            widest = std::max(widest, fm.horizontalAdvance(c->itemText(i)));
        // The widest item counts, not the current one, so that each choice fits. A box whose items
        // have no width gives -1.
        return widest ? widest + 28 : -1;
    }
    return -1;
}

} // namespace

std::vector<std::string> layoutProblems(Hwnd dialog) {
    return callOnUi<std::vector<std::string>>(
        [dialog] {
            std::vector<std::string> problems;
            Backend* b = Backend::instance();
            b->flushRender();
            std::vector<std::pair<Hwnd, QWidget*>> shown;
            // Only direct children that are not themselves hidden are checked, so the dialog need
            // not be on screen.
            for (Hwnd c : childrenOf(dialog))
                if (QWidget* w = b->widget(c); w && !w->isHidden())
                    shown.emplace_back(c, w);
            auto name = [](Hwnd h) { return "control " + std::to_string(controlId(h)); };
            for (size_t i = 0; i < shown.size(); ++i) {
                auto [h, w] = shown[i];
                QRect g = w->geometry();
                // The whole control must fit: in a parent 300 wide, a control at x 250 may be 50
                // wide but not 60.
                if (!QRect(QPoint(0, 0), w->parentWidget()->size()).contains(g))
                    problems.push_back(name(h) + " reaches outside its dialog");
                int need = neededWidth(w);
                // The -1 of a control without measured text is below any width, so it needs no
                // test of its own.
                if (need > g.width())
                    problems.push_back(name(h) + " is " + std::to_string(g.width()) +
                                       " wide, its text needs " + std::to_string(need));
                QFontMetrics fm(w->font());
                if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) {
                    // Wrapped text is laid out in the label's width with ample height, so only its
                    // height can be too much and the width is set to 0. Unwrapped text is measured
                    // as one line in both directions. A wrapped text that needs 45 pixels is
                    // reported in a label 40 high.
                    int height = l->wordWrap() ? fm.boundingRect(QRect(0, 0, g.width(), 10000),
                                                                 Qt::TextWordWrap, l->text())
                                                     .height()
                                               : fm.height();
                    int width = l->wordWrap() ? 0 : fm.horizontalAdvance(l->text());
                    if (height > g.height() || width > g.width())
                        problems.push_back(name(h) + " clips its text \"" +
                                           l->text().toStdString() + "\"");
                }
                if ((qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                     qobject_cast<QLineEdit*>(w)) &&
                    g.height() < fm.height() + 4)
                    problems.push_back(name(h) + " is too low for its font");
                // Containers are meant to have controls on top of them, so they skip the overlap
                // check, but only after the checks above.
                if (isContainer(w))
                    continue;
                // Starting at i + 1 compares each pair once, so an overlap is reported once.
                for (size_t j = i + 1; j < shown.size(); ++j) {
                    auto [h2, w2] = shown[j];
                    if (isContainer(w2))
                        continue;
                    // Buddies may sit on each other. Both directions are asked because either of
                    // the two can come first in the list.
                    if (buddyOf(h) == h2 || buddyOf(h2) == h)
                        continue;
                    // Controls that only touch do not intersect: one at x 10 with width 50 and
                    // another at x 60 are fine.
                    if (g.intersects(w2->geometry()))
                        problems.push_back(name(h) + " overlaps " + name(h2));
                }
            }
            return problems;
        },
        {});
}

} // namespace pm::ui::testing
