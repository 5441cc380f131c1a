// Message boxes, the beep, and the folder and file dialogs, each answerable by a script.
#include "platform/ui/shell_dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "platform/ui/detail/backend.h"
#include "platform/ui/detail/script.h"

namespace pm::ui {

using namespace detail;

namespace {

// Dialogs are parented to the top-level window around the owner, not to the control itself.
// Without a backend, a handle or a matching widget the result is null and the dialog has no
// parent.
QWidget* ownerWidget(Hwnd owner) {
    Backend* b = Backend::instance();
    if (!b || !owner)
        return nullptr;
    QWidget* w = b->widget(owner);
    return w ? w->window() : nullptr;
}

// The answer of a scripted box for which nothing was queued: the button that would have been the
// default. A box with a single button gives IDOK even when MB_DEFBUTTON2 is set.
int defaultAnswer(uint32_t flags) {
    bool second = flags & MB_DEFBUTTON2;
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return second ? IDCANCEL : IDOK;
    case MB_YESNO:
        return second ? IDNO : IDYES;
    case MB_YESNOCANCEL:
        return second ? IDNO : IDYES;
    default:
        return IDOK;
    }
}

int showBox(Hwnd owner, const std::string& text, const std::string& caption, uint32_t flags) {
    ScriptState& s = ScriptState::get();
    {
        // In script mode the answer is taken, recorded and returned under one lock, before any
        // widget is created. The block ends the lock early, so it is not held while a real box
        // waits for the user.
        std::lock_guard lock(s.mutex);
        if (s.on) {
            bool fromScript = !s.boxAnswers.empty();
            int answer = fromScript ? s.boxAnswers.front() : defaultAnswer(flags);
            if (fromScript)
                s.boxAnswers.pop_front();
            s.boxes.push_back({owner, text, caption, flags, answer, fromScript});
            return answer;
        }
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The masked value is compared whole because the icon codes share bits: 0x30 for a warning
    // contains both 0x10 and 0x20. The button types are matched the same way, as 0x3 contains 0x1.
    // Flags of 0x23 therefore mean a question icon with Yes, No and Cancel.
    switch (flags & MB_ICONMASK) {
    case MB_ICONSTOP:
        icon = QMessageBox::Critical;
        break;
    case MB_ICONQUESTION:
        icon = QMessageBox::Question;
        break;
    case MB_ICONEXCLAMATION:
        icon = QMessageBox::Warning;
        break;
    case MB_ICONINFORMATION:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::NoButton, ownerWidget(owner));
    // Kept in the order of adding, because the escape and default buttons below are picked by
    // index and the last entry supplies the fallback answer.
    std::vector<std::pair<QPushButton*, int>> buttons;
    auto add = [&](QMessageBox::StandardButton b, int id) {
        buttons.emplace_back(box.addButton(b), id);
    };
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        add(QMessageBox::Ok, IDOK);
        add(QMessageBox::Cancel, IDCANCEL);
        box.setEscapeButton(buttons[1].first);
        break;
    case MB_YESNO:
        add(QMessageBox::Yes, IDYES);
        add(QMessageBox::No, IDNO);
        box.setEscapeButton(buttons[1].first);
        break;
    case MB_YESNOCANCEL:
        add(QMessageBox::Yes, IDYES);
        add(QMessageBox::No, IDNO);
        add(QMessageBox::Cancel, IDCANCEL);
        box.setEscapeButton(buttons[2].first);
        break;
    default:
        add(QMessageBox::Ok, IDOK);
        box.setEscapeButton(buttons[0].first);
        break;
    }
    // The second button becomes the default only if there is one; an OK box ignores the flag.
    box.setDefaultButton(buttons[(flags & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0].first);
    box.exec();
    // Starts from the last button, which is also the escape button in each of the four layouts. It
    // stands if the box ends without one of the listed buttons being clicked: No for Yes/No,
    // Cancel where there is one, otherwise OK.
    int answer = buttons.back().second;
    for (auto& [button, id] : buttons)
        if (box.clickedButton() == button)
            answer = id;
    std::lock_guard lock(s.mutex);
    s.boxes.push_back({owner, text, caption, flags, answer, false});
    return answer;
}

// A folder the user moved to, with links followed to what they name.
std::string resolved(const QString& path) {
    QFileInfo info(path);
    QString target = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
    // The canonical path is empty when the target does not exist; the uncanonical target is used
    // then, so a missing folder still gives a path to validate. cleanPath also removes a trailing
    // slash, except from a root.
    QString canonical = QFileInfo(target).canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? target : canonical).toStdString();
}

// A folder chooser with a veto. The callback is asked on each move to set the button state and
// once more on acceptance; an empty callback switches both checks off. It always receives the
// output of resolved(), so it sees link targets and not the links.
class ValidatingFolderDialog : public QFileDialog {
  public:
    ValidatingFolderDialog(QWidget* parent, const QString& title, const QString& start,
                           std::function<bool(const std::string&)> validate)
        : QFileDialog(parent, title, start), validate_(std::move(validate)) {
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly);
        setOption(QFileDialog::DontUseNativeDialog); // the OK button must be ours to enable
        auto check = [this](const QString& path) { updateOk(path); };
        connect(this, &QFileDialog::currentChanged, this, check);
        connect(this, &QFileDialog::directoryEntered, this, check);
    }
    void accept() override {
        QStringList files = selectedFiles();
        // Returning without calling the base class keeps the dialog open. The check is repeated
        // here because acceptance concerns the selected path, which need not be the one that last
        // set the button state.
        if (validate_ && (files.isEmpty() || !validate_(resolved(files.first()))))
            return;
        QFileDialog::accept();
    }

  private:
    void updateOk(const QString& path) {
        if (!validate_)
            return;
        bool ok = validate_(resolved(path));
        if (auto* box = findChild<QDialogButtonBox*>())
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    b->setEnabled(ok);
    }
    std::function<bool(const std::string&)> validate_;
};

} // namespace

int messageBox(Hwnd owner, std::string_view text, std::string_view caption, uint32_t flags) {
    // The views are copied into strings that the closure then holds by value, so the work on the
    // user-interface thread does not depend on the caller's buffers.
    std::string t(text), c(caption);
    return callOnUi<int>([=] { return showBox(owner, t, c, flags); }, IDCANCEL);
}

void messageBeep(uint32_t) {
    {
        // The count goes up whether or not a script is on or a backend exists. The inner block
        // releases the lock before the backend is called.
        ScriptState& s = ScriptState::get();
        std::lock_guard lock(s.mutex);
        ++s.beeps;
    }
    if (Backend* b = Backend::instance())
        b->run([] { QApplication::beep(); });
}

std::optional<std::string> browseForFolder(Hwnd owner, std::string_view title,
                                           std::string_view startFolder,
                                           std::function<bool(const std::string&)> validate) {
    std::string t(title), start(startFolder);
    using Result = std::optional<std::string>;
    return callOnUi<Result>(
        [=]() -> Result {
            ScriptState& s = ScriptState::get();
            std::unique_lock lock(s.mutex);
            if (s.on) {
                // One queued answer is a list of folders visited in turn, and the first accepted
                // one becomes the result. With /a, /b and /c and a callback that accepts only /b,
                // the record holds /a as refused and /b as accepted, and /c is never tried. An
                // empty queue or no accepted folder counts as Cancel.
                std::vector<std::string> visits;
                if (!s.folderAnswers.empty()) {
                    visits = s.folderAnswers.front();
                    s.folderAnswers.pop_front();
                }
                // The callback runs without the lock, since it may itself show a message box, and
                // that takes the same mutex. The queue entry has already been removed, so nothing
                // else can use it meanwhile.
                lock.unlock();
                testing::FolderBrowserRecord record{t, {}, std::nullopt};
                for (const std::string& folder : visits) {
                    std::string path = resolved(QString::fromStdString(folder));
                    bool ok =
                        validate ? validate(path) : QFileInfo(QString::fromStdString(path)).isDir();
                    record.visited.emplace_back(path, ok);
                    if (ok) {
                        record.result = path;
                        break;
                    }
                }
                lock.lock();
                s.folders.push_back(record);
                return record.result;
            }
            lock.unlock();
            ValidatingFolderDialog dialog(ownerWidget(owner), QString::fromStdString(t),
                                          QString::fromStdString(start), validate);
            Result result;
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
                result = resolved(dialog.selectedFiles().first());
            lock.lock();
            // The list of visited folders stays empty for a real dialog; only title and result are
            // recorded.
            s.folders.push_back({t, {}, result});
            return result;
        },
        std::nullopt);
}

namespace {

std::optional<std::string> fileDialog(Hwnd owner, const std::string& title,
                                      const std::string& start,
                                      const std::vector<std::string>& filters, bool save) {
    ScriptState& s = ScriptState::get();
    {
        std::lock_guard lock(s.mutex);
        if (s.on) {
            // Stays empty when no answer is queued, which callers see as Cancel. The filters play
            // no part in script mode and are not recorded.
            std::optional<std::string> answer;
            if (!s.fileAnswers.empty()) {
                answer = s.fileAnswers.front();
                s.fileAnswers.pop_front();
            }
            s.files.push_back({title, save, start, answer});
            return answer;
        }
    }
    QStringList list;
    for (const std::string& f : filters)
        list << QString::fromStdString(f);
    // Qt expects several filters in one string, separated by two semicolons.
    QString filter = list.join(";;");
    QString chosen =
        save ? QFileDialog::getSaveFileName(ownerWidget(owner), QString::fromStdString(title),
                                            QString::fromStdString(start), filter)
             : QFileDialog::getOpenFileName(ownerWidget(owner), QString::fromStdString(title),
                                            QString::fromStdString(start), filter);
    std::optional<std::string> result;
    // Qt reports Cancel as an empty string; it is turned into nullopt here. Unlike the folder
    // browser, the path is returned without following links.
    if (!chosen.isEmpty())
        result = chosen.toStdString();
    std::lock_guard lock(s.mutex);
    s.files.push_back({title, save, start, result});
    return result;
}

} // namespace

std::optional<std::string> openFileDialog(Hwnd owner, std::string_view title,
                                          std::string_view startFolder,
                                          const std::vector<std::string>& filters) {
    std::string t(title), start(startFolder);
    return callOnUi<std::optional<std::string>>(
        [=] { return fileDialog(owner, t, start, filters, false); }, std::nullopt);
}

std::optional<std::string> saveFileDialog(Hwnd owner, std::string_view title,
                                          std::string_view startPath,
                                          const std::vector<std::string>& filters) {
    std::string t(title), start(startPath);
    return callOnUi<std::optional<std::string>>(
        [=] { return fileDialog(owner, t, start, filters, true); }, std::nullopt);
}

} // namespace pm::ui
