/*
 * Lets the user change a printer's paper, sides, colour and copies in a modal dialog.
 * RunPrinterOptions reads the current options into a Session on its stack and passes its address
 * to OptionsProc, which fills the controls from it. On OK, Save writes the choices back into the
 * same options and hands them to the printer library; only if that succeeds does it update the
 * page information and the job's copies. Cancel changes nothing.
 */
#include "panels/printer_options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "pagemint/abi/printer.h"
#include "panels/panel_common.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell_dialogs.h"
#include "platform/ui/window.h"
#include "scanrun/window/main_window_state.h"
#include "shell/libraries.h"
#include "shell/startup_values.h"

namespace pm::panels {

using namespace pm::ui;

namespace {

constexpr uint32_t kTemplate = 342;
constexpr int kPrinterName = 3421, kPaper = 3422, kSides = 3423, kColour = 3424, kCopies = 3425;
constexpr int kStrNotKept = 613;
constexpr int kMostCopies = 9999; // the panel's copies field holds four digits

// `api` and `printer` are borrowed and are not released here. The Session lives in
// RunPrinterOptions for as long as the dialog is open.
struct Session {
    const PrinterOptionsApi* api = nullptr;
    const PmPrinterEntry* printer = nullptr;
    PmPrinterOptions options{};
    ui::Hwnd panel;
};

// Each item's value is its index in `choices.values`, which TakeChoice later stores as `current`.
// A negative `current` is passed as 0xFFFFFFFF, a value no item has.
void FillChoices(Hwnd dialog, int id, const PmOptionChoices& choices) {
    std::vector<ListItem> items;
    for (int i = 0; i < choices.count; ++i)
        items.push_back({OptionText(choices.values[i]), static_cast<uint32_t>(i)});
    FillList(dialog, id, items, choices.current < 0 ? 0xFFFFFFFFu : uint32_t(choices.current));
    // An option with one value or none is not a choice.
    enableItem(dialog, id, choices.count > 1);
}

// Without a selection `current` keeps the value that was read, so an option the user never set
// goes back to the library unchanged.
void TakeChoice(Hwnd dialog, int id, PmOptionChoices& choices) {
    Hwnd list = getDlgItem(dialog, id);
    if (const auto value = listData(list, listSelection(list)))
        choices.current = static_cast<int32_t>(*value);
}

// False means the library refused the options; OptionsProc then leaves the dialog open, and the
// copies are not touched.
bool Save(Hwnd dialog, Session& s) {
    TakeChoice(dialog, kPaper, s.options.media);
    TakeChoice(dialog, kSides, s.options.sides);
    TakeChoice(dialog, kColour, s.options.colorMode);
    if (s.api->save(s.printer, &s.options) != 0) {
        messageBox(dialog, formatText(loadString(kStrNotKept), {s.printer->name}),
                   shell::ProductCaption(), MB_ICONEXCLAMATION);
        return false;
    }
    // The paper may have changed: the printable area follows.
    auto& libs = shell::TheLibraries();
    libs.printerApi->pageInfo(s.printer, &libs.pageInfo);
    // The copies belong to the job: the panel's field shows them.
    const long asked = std::strtol(itemText(dialog, kCopies).c_str(), nullptr, 10);
    // The limit is at least 1 even if the printer reports 0 copies, so the clamp below has a valid
    // range. With `copiesMax` 99, a request for 500 becomes 99; an empty field reads as 0 and
    // becomes 1.
    const int most = std::min(kMostCopies, std::max(1, int(s.options.copiesMax)));
    const int copies = static_cast<int>(std::clamp<long>(asked, 1, most));
    TheJobInfo().copy.copyNumber = static_cast<uint32_t>(copies);
    setItemInt(s.panel, kCopyNumber, copies);
    return true;
}

LRESULT OptionsProc(Hwnd dialog, uint32_t message, WPARAM wParam, LPARAM lParam) {
    // Set by WM_INITDIALOG and used by the later commands. Being static, it serves one open dialog
    // at a time.
    static Session* session = nullptr;
    switch (message) {
    case WM_INITDIALOG:
        session = reinterpret_cast<Session*>(lParam);
        setItemText(dialog, kPrinterName, session->printer->name);
        FillChoices(dialog, kPaper, session->options.media);
        FillChoices(dialog, kSides, session->options.sides);
        FillChoices(dialog, kColour, session->options.colorMode);
        setItemText(dialog, kCopies, itemText(session->panel, kCopyNumber));
        return 1;
    case WM_COMMAND:
        if (loWord(wParam) == IDOK) {
            // The dialog closes only once the options are saved, so after a failure the user can
            // change them or cancel.
            if (Save(dialog, *session))
                endDialog(dialog, 1);
            return 1;
        }
        if (loWord(wParam) == IDCANCEL) {
            endDialog(dialog, 0);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

} // namespace

std::string OptionText(const std::string& keyword) {
    static const std::map<std::string, std::string> words = {
        {"one-sided", "One-sided"},
        {"two-sided-long-edge", "Two-sided, long edge"},
        {"two-sided-short-edge", "Two-sided, short edge"},
        {"color", "Colour"},
        {"monochrome", "Grey"},
        {"bi-level", "Black and white"},
        {"auto", "Automatic"},
        {"process-monochrome", "Grey (printed with colour inks)"}};
    if (auto it = words.find(keyword); it != words.end())
        return it->second;
    // A self-describing media name: class_name_size, e.g. "na_letter_8.5x11in".
    const size_t first = keyword.find('_'), last = keyword.rfind('_');
    if (first == std::string::npos || first == last)
        return keyword;
    std::string name = keyword.substr(first + 1, last - first - 1);
    std::replace(name.begin(), name.end(), '-', ' ');
    // These names are written in capitals throughout, as in "A4" or "B5"; others get a capital at
    // the start of each word.
    const bool iso = keyword.rfind("iso_", 0) == 0 || keyword.rfind("jis_", 0) == 0;
    for (size_t i = 0; i < name.size(); ++i)
        if (iso || i == 0 || name[i - 1] == ' ')
            name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    return name + " (" + keyword.substr(last + 1) + ")";
}

// True means the dialog was run, whether it ended with OK or Cancel. Each failure is found before
// anything is shown, so the caller can open another dialog instead.
bool RunPrinterOptions(Hwnd panel) {
    auto& libs = shell::TheLibraries();
    auto table = libs.printer.function<PrinterOptionsGetTableFn>("Printer_Options");
    Session s;
    s.api = table ? table() : nullptr;
    s.printer = shell::SelectedPrinter();
    s.panel = panel;
    // The order matters: `read` is called only when both the function table and a printer exist. A
    // result other than 0 is a failure, as with `save`.
    if (!s.api || !s.printer || s.api->read(s.printer, &s.options) != 0)
        return false;
    dialogBox(kTemplate, panel, OptionsProc, reinterpret_cast<LPARAM>(&s));
    return true;
}

} // namespace pm::panels
