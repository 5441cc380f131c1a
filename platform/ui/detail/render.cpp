// Rendering: the model's state of one window brought into its widget. Signals are blocked
// while it runs, so nothing here reports back as a user action.
#include "platform/ui/detail/backend.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabBar>

namespace pm::ui::detail {

namespace {

// Windows statics show "&x" as an underlined x; Qt labels would show the ampersand.
QString stripMnemonic(const std::string& text) {
    // A single & is dropped and a doubled one comes out as one &, so "Save && &Exit" becomes "Save
    // & Exit". A lone & at the very end is dropped too; the bounds test keeps in[i + 1] from being
    // read past the text.
    QString in = QString::fromStdString(text);
    QString out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == u'&') {
            if (i + 1 < in.size() && in[i + 1] == u'&') {
                out += u'&';
                ++i;
            }
            continue;
        }
        out += in[i];
    }
    return out;
}

// Red lies in bits 16 to 23, so 0xFF8000 gives 255, 128, 0. Higher bits are masked off, so
// kNoColour would turn into an ordinary colour; callers compare with it first.
QColor rgbColour(Rgb c) {
    return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

} // namespace

// ---- rendering ----------------------------------------------------------------------------

void Backend::render(Hwnd h, uint32_t bits) {
    QWidget* w = widget(h);
    if (!w)
        return;
    bool found;
    // s is this call's own WindowState, so the steps below read it without holding the model's
    // mutex. A window that has left the model by now ends the render here.
    WindowState s = snapshot(h, found);
    if (!found)
        return;
    QSignalBlocker block(w);
    const bool topLevel = !(s.style & WS_CHILD);

    if (bits & DFrame && topLevel) {
        Qt::WindowFlags flags = windowFlagsFor(s);
        if (w->windowFlags() != flags) {
            // setWindowFlags hides the widget, so its visibility is read beforehand and restored
            // afterwards. Comparing the flags first avoids that flicker when nothing changed.
            bool shown = w->isVisible();
            w->setWindowFlags(flags);
            if (shown)
                w->show();
        }
    }
    if (bits & DGeometry) {
        // A reversed rectangle counts as empty: left 50 and right 40 give a width of 0, not -10.
        QRect r(s.rect.left, s.rect.top, std::max(0, s.rect.width()), std::max(0, s.rect.height()));
        if (topLevel) {
            const bool resizable = (s.style & WS_THICKFRAME) && !(s.removedSysCommands & SysSize);
            // An empty rectangle must not pin the window to 0 by 0, so a window that cannot be
            // resized gets its fixed size once it has a real one.
            if (!resizable && r.width() > 0 && r.height() > 0) {
                w->setFixedSize(r.size());
            } else if (resizable) {
                // setFixedSize sets both the minimum and the maximum, so both are put back here
                // for a window that has become resizable. This has to precede setGeometry, which
                // keeps the size within those limits.
                w->setMinimumSize(std::max(0, s.minTrack.width), std::max(0, s.minTrack.height));
                w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            }
            w->setGeometry(r);
        } else {
            w->setGeometry(r);
        }
        // Qt holds back the resize event of a hidden widget until it is shown. Resizing the
        // surface here lets a window draw before that; the later event finds the same size and
        // returns at once.
        if (auto* sw = dynamic_cast<SurfaceWidget*>(w))
            sw->resizeSurface(r.size());
    }
    if (bits & DFont) {
        if (s.hasFont)
            w->setFont(qtFont(s.font, QApplication::font()));
    }
    if (bits & DColours) {
        // Starting from the widget's present palette keeps the roles that are not set here. Three
        // text roles are needed because labels draw with WindowText, edits and lists with Text,
        // and buttons with ButtonText.
        QPalette pal = w->palette();
        if (s.textColour != kNoColour) {
            for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                pal.setColor(role, rgbColour(s.textColour));
        }
        if (s.backColour != kNoColour) {
            pal.setColor(QPalette::Window, rgbColour(s.backColour));
            pal.setColor(QPalette::Base, rgbColour(s.backColour));
            // Without this flag a plain child widget lets its parent's background show through and
            // the Window colour has no effect.
            w->setAutoFillBackground(true);
        }
        w->setPalette(pal);
    }
    if (bits & (DStyle | DText | DImage)) {
        // The order of these casts matters. QLabel derives from QFrame and so is tried first.
        // QPlainTextEdit derives from QFrame as well, which is why the QFrame branch also asks for
        // Kind::Static; otherwise a multi-line edit would end up there and lose its text handling.
        if (auto* label = qobject_cast<QLabel*>(w)) {
            uint32_t type = s.style & SS_TYPEMASK;
            Qt::Alignment align = type == SS_CENTER  ? Qt::AlignHCenter
                                  : type == SS_RIGHT ? Qt::AlignRight
                                                     : Qt::AlignLeft;
            align |= (s.style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
            // Pictures replace the text alignment worked out above: an icon is centred in any
            // case, a bitmap just with SS_CENTERIMAGE, and otherwise it sits at the top left.
            if (type == SS_ICON || type == SS_BITMAP)
                align = (s.style & SS_CENTERIMAGE) || type == SS_ICON
                            ? Qt::AlignCenter
                            : Qt::AlignLeft | Qt::AlignTop;
            label->setAlignment(align);
            label->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
            bool sunken =
                (s.style & SS_SUNKEN) || (s.exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
            label->setFrameStyle(sunken ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame);
            if (type == SS_ICON || type == SS_BITMAP) {
                // The box is at least 1 by 1, so pixmapFor is not asked for an empty picture while
                // the control has no size. Without an image, the null pixmap removes the one shown
                // before.
                QSize box = QSize(std::max(1, s.rect.width()), std::max(1, s.rect.height()));
                label->setPixmap(s.image ? pixmapFor(s.image, box) : QPixmap());
            } else {
                // QLabel guesses the format by default, and a caption such as "<b>" would then be
                // taken as rich text.
                label->setTextFormat(Qt::PlainText);
                label->setText(stripMnemonic(s.text));
            }
        } else if (auto* frame = qobject_cast<QFrame*>(w); frame && s.kind == Kind::Static) {
            uint32_t type = s.style & SS_TYPEMASK;
            // This is the colour of the rectangle and frame types. Whatever is neither black nor
            // white gets the grey 0x404040, including the etched lines and the default case, which
            // do not use it.
            Rgb colour = type == SS_BLACKRECT || type == SS_BLACKFRAME   ? 0x000000
                         : type == SS_WHITERECT || type == SS_WHITEFRAME ? 0xFFFFFF
                                                                         : 0x404040;
            switch (type) {
            case SS_BLACKRECT:
            case SS_GRAYRECT:
            case SS_WHITERECT: {
                frame->setFrameStyle(QFrame::NoFrame);
                QPalette pal = frame->palette();
                // The DColours step may have set this same palette role earlier in the call.
                // Preferring backColour here keeps that colour; with kNoColour, an SS_GRAYRECT is
                // filled with 0x404040.
                pal.setColor(QPalette::Window,
                             rgbColour(s.backColour != kNoColour ? s.backColour : colour));
                frame->setPalette(pal);
                frame->setAutoFillBackground(true);
                break;
            }
            case SS_BLACKFRAME:
            case SS_GRAYFRAME:
            case SS_WHITEFRAME: {
                frame->setFrameStyle(QFrame::Box | QFrame::Plain);
                QPalette pal = frame->palette();
                // A plain box frame is drawn in the WindowText colour, so that is the role to set,
                // not Window.
                pal.setColor(QPalette::WindowText, rgbColour(colour));
                frame->setPalette(pal);
                break;
            }
            case SS_ETCHEDHORZ:
                frame->setFrameStyle(QFrame::HLine | QFrame::Sunken);
                break;
            case SS_ETCHEDVERT:
                frame->setFrameStyle(QFrame::VLine | QFrame::Sunken);
                break;
            default:
                frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
                break;
            }
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            group->setTitle(QString::fromStdString(s.text));
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // The caption gives way to the picture once there is one. A button with BS_ICON but no
            // image yet still shows its text.
            bool imageOnly = (s.style & (BS_ICON | BS_BITMAP)) && s.image;
            button->setText(imageOnly ? QString() : QString::fromStdString(s.text));
            if (s.image) {
                QSize box(s.rect.width(), s.rect.height());
                // An explicit image size wins. Otherwise a picture standing alone gets the
                // button's shorter side less 10, but at least 16: a 48 by 40 button gives 30, a 75
                // by 23 one gives 16 instead of 13. A picture beside text gets 16.
                int edge = s.image.size > 0 ? s.image.size
                           : imageOnly      ? std::max(16, std::min(box.width(), box.height()) - 10)
                                            : 16;
                button->setIcon(iconFor(s.image));
                button->setIconSize(QSize(edge, edge));
                // With the caption hidden, it serves as the tool tip, unless the widget or the
                // model already has one. The DToolTip step below leaves this tip alone.
                if (imageOnly && !s.text.empty() && button->toolTip().isEmpty() &&
                    s.toolTip.empty())
                    button->setToolTip(stripMnemonic(s.text));
            } else {
                button->setIcon(QIcon());
            }
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            QString text = QString::fromStdString(s.text);
            // setText moves the cursor to the end and drops the selection and undo history, so
            // text that already matches is left untouched.
            if (edit->text() != text)
                edit->setText(text);
            edit->setReadOnly(s.style & ES_READONLY);
            edit->setEchoMode((s.style & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
            edit->setFrame((s.style & WS_BORDER) || (s.exStyle & WS_EX_CLIENTEDGE));
            uint32_t a = s.style & 0x3;
            edit->setAlignment(a == ES_CENTER  ? Qt::AlignCenter
                               : a == ES_RIGHT ? Qt::AlignRight | Qt::AlignVCenter
                                               : Qt::AlignLeft | Qt::AlignVCenter);
            // The validator is made once and belongs to the edit; testing for an existing one
            // keeps repeated renders from adding more. The pattern also accepts an empty field.
            if ((s.style & ES_NUMBER) && !edit->validator())
                edit->setValidator(
                    new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
            if (!(s.style & ES_NUMBER) && edit->validator())
                edit->setValidator(nullptr);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
            QString text = QString::fromStdString(s.text);
            // setPlainText resets the cursor and the undo history, hence the comparison.
            // rendering_ is a count, not a flag, so nested renders still balance.
            if (plain->toPlainText() != text) {
                ++rendering_;
                plain->setPlainText(text);
                --rendering_;
            }
            plain->setReadOnly(s.style & ES_READONLY);
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // A combo box that is not editable shows the text of its current item, which the
            // DSelection step sets, so s.text matters just for editable ones.
            if (combo->isEditable() && combo->currentText() != QString::fromStdString(s.text))
                combo->setEditText(QString::fromStdString(s.text));
        } else if (auto* top = dynamic_cast<SurfaceWidget*>(w); top && topLevel) {
            top->setWindowTitle(QString::fromStdString(s.text));
        }
    }
    if (bits & DEdit) {
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // The limit comes first because setMaxLength cuts longer text, and the positions must
            // be clamped to what remains. This step also has to follow the text step above for the
            // same reason.
            edit->setMaxLength(s.editLimit > 0 ? s.editLimit : 32767);
            int len = static_cast<int>(edit->text().size());
            int start = std::clamp(s.selStart, 0, len);
            // A negative end means the end of the text: with "hello", start 2 and end -1 select
            // the last three characters. If start lies after end, the length is negative and
            // QLineEdit selects leftwards from start.
            int end = s.selEnd < 0 ? len : std::clamp(s.selEnd, 0, len);
            if (start == end)
                edit->setCursorPosition(start);
            else
                edit->setSelection(start, end - start);
        }
    }
    if (bits & DCheck) {
        // QCheckBox is itself a QAbstractButton, so it is tried first to keep the third state. On
        // other checkable buttons a check of 2 simply counts as checked.
        if (auto* box = qobject_cast<QCheckBox*>(w)) {
            box->setCheckState(s.check == 2 ? Qt::PartiallyChecked
                               : s.check    ? Qt::Checked
                                            : Qt::Unchecked);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w);
                   button && button->isCheckable()) {
            button->setChecked(s.check != 0);
        }
    }
    if (bits & DItems) {
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            combo->clear();
            for (const ListItem& item : s.items)
                combo->addItem(QString::fromStdString(item.text));
            // Clearing and refilling changes the current entry, and a combo box selects the first
            // item added to it. Raising DSelection makes the next step put the model's selection
            // back, even when it is -1.
            bits |= DSelection;
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            list->clear();
            for (const ListItem& item : s.items) {
                // Passing the list to the constructor appends the item and gives the list
                // ownership, so clear() above deletes the old ones.
                auto* it = new QListWidgetItem(QString::fromStdString(item.text), list);
                if (s.style & LBS_CHECKBOXES) {
                    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
                    it->setCheckState(item.checked ? Qt::Checked : Qt::Unchecked);
                }
            }
            bits |= DSelection;
        }
    }
    if (bits & DSelection) {
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            combo->setCurrentIndex(s.selection);
            // setCurrentIndex copies the item's text into the edit line, or empties it for -1, so
            // the model's text has to be written after it.
            if (combo->isEditable())
                combo->setEditText(QString::fromStdString(s.text));
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            list->setCurrentRow(s.selection);
            // Row -1 leaves no current item; clearSelection makes sure no highlight stays behind.
            if (s.selection < 0)
                list->clearSelection();
        } else if (auto* tab = qobject_cast<QTabBar*>(w)) {
            tab->setCurrentIndex(s.selection);
        }
    }
    if (bits & DTabs) {
        if (auto* tab = qobject_cast<QTabBar*>(w)) {
            while (tab->count() > 0)
                tab->removeTab(0);
            for (const TabItem& item : s.tabs) {
                int i = tab->addTab(QString::fromStdString(item.text));
                if (item.image) {
                    tab->setTabIcon(i, iconFor(item.image));
                    // A picture asked for by size shows at the size it came in, so a wide
                    // tab picture (75 by 32) keeps its proportions.
                    if (item.image.size > 0) {
                        const QImage picture = imageFor(item.image);
                        // The icon size belongs to the whole tab bar, so the last sized picture
                        // decides it for the other tabs too.
                        tab->setIconSize(picture.isNull() ? QSize(item.image.size, item.image.size)
                                                          : picture.size());
                    }
                }
                tab->setTabToolTip(i, QString::fromStdString(item.toolTip));
            }
            // Removing and adding tabs moves the current index, so it is set again after the
            // DSelection step has already run.
            tab->setCurrentIndex(s.selection);
        }
    }
    if (bits & DRange) {
        if (auto* bar = qobject_cast<QProgressBar*>(w)) {
            // The range goes in before the value, which is clamped to it: moving from 0..100 to
            // 0..500 with pos 300 would otherwise stop at 100.
            bar->setRange(s.range.min, s.range.max);
            bar->setValue(s.pos);
        } else if (auto* slider = qobject_cast<QAbstractSlider*>(w)) {
            // A reversed range is put in order for the slider, so {100, 0} becomes 0..100.
            slider->setRange(std::min(s.range.min, s.range.max),
                             std::max(s.range.min, s.range.max));
            slider->setPageStep(std::max(1, s.pageSize));
            slider->setSingleStep(std::max(1, s.lineSize));
            slider->setValue(s.pos);
            slider->setSliderPosition(s.pos);
            if (auto* track = qobject_cast<QSlider*>(w)) {
                track->setTickInterval(std::max(1, s.tickFrequency));
                // Ticks need TBS_AUTOTICKS, and TBS_NOTICKS overrides it; TBS_BOTH then chooses
                // both sides over below.
                track->setTickPosition((s.style & TBS_NOTICKS) || !(s.style & TBS_AUTOTICKS)
                                           ? QSlider::NoTicks
                                       : (s.style & TBS_BOTH) ? QSlider::TicksBothSides
                                                              : QSlider::TicksBelow);
            }
        }
    }
    if (bits & DToolTip) {
        // An empty tip clears that of other widgets but not a button's, which may hold the caption
        // set in the text step.
        if (!s.toolTip.empty() || !qobject_cast<QAbstractButton*>(w))
            w->setToolTip(QString::fromStdString(s.toolTip));
    }
    if (bits & DIcon && topLevel && s.icon)
        w->setWindowIcon(iconFor(s.icon));
    if (bits & DEnabled) {
        if (!topLevel) // a disabled top-level window refuses input but keeps its look
            w->setEnabled(!(s.style & WS_DISABLED));
    }
    // Visibility comes last, so a window first appears with its size, text and colours in place.
    if (bits & DVisible) {
        bool shown = s.style & WS_VISIBLE;
        if (!topLevel) {
            w->setVisible(shown);
        } else if (!shown) {
            w->hide();
        } else if (s.minimised) {
            w->showMinimized();
        } else {
            // showNormal is kept for leaving the minimised state, since it would also undo a
            // maximised one; show leaves that as it is.
            if (w->isMinimized())
                w->showNormal();
            else
                w->show();
        }
    }
}

} // namespace pm::ui::detail
