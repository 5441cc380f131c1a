/*
 * Runs the copy job's panel on that job's own record, without going through EditJob.
 * SetUpCopyPanel has to run first to fill the controls and set the slider's range;
 * HandleCopyCommand and HandleCopyScroll then answer the user's changes. Fit, centre and scale go
 * straight into the record, while the printer choice is handed to the shared printer library.
 */
#include "panels/panel_copy.h"

#include "panels/job_availability.h"
#include "panels/printer_options.h"
#include "platform/ui/controls.h"
#include "platform/ui/shell_dialogs.h"
#include "platform/ui/window.h"
#include "scanrun/window/main_window_state.h"
#include "shell/libraries.h"

namespace pm::panels {

using namespace pm::ui;
using namespace pm::scanrun;

namespace {

CopyJobRecord& CopyRecord() {
    return TheJobInfo().copy;
}

// The last four-digit copies text, put back when a fifth digit is typed.
std::string& RememberedCopies() {
    static std::string remembered;
    return remembered;
}

void ShowScale(Hwnd panel) {
    setPos(getDlgItem(panel, kCopyScale), static_cast<int>(CopyRecord().scale));
    setItemText(panel, kCopyScaleText, ScaleText(CopyRecord().scale));
}

void CopiesChanged(Hwnd panel) {
    Hwnd edit = getDlgItem(panel, kCopyNumber);
    const std::string text = windowText(edit);
    const CopiesResult result = ApplyCopiesRule(text, RememberedCopies());
    if (result.beep) {
        messageBeep();
        setFocus(edit);
    }
    // Setting the text raises EN_CHANGE, which leads back here, so it is done only when the rule
    // changed something. The caret then goes to the end, where typing continues.
    if (result.text != text)
        setWindowText(edit, result.text);
    const int end = static_cast<int>(result.text.size());
    setEditSelection(edit, end, end);
}

} // namespace

void SetUpCopyPanel(Hwnd panel) {
    CopyJobRecord& copy = CopyRecord();
    for (int id : std::initializer_list<int>{kPanelFolder, kPanelBrowse, kPanelPrefix, kDigitsLabel,
                                             kPanelDigits, kFolderLabel, kPrefixLabel})
        enableItem(panel, id, false);

    const std::vector<std::string> printers = PrinterNames();
    std::vector<ListItem> items;
    for (size_t i = 0; i < printers.size(); ++i)
        items.push_back({printers[i], static_cast<uint32_t>(i)});
    // Each item's value is its position in PrinterNames, and the printer list's selection is
    // matched against it. Without a list, position 0 is selected.
    const PmPrinterList* list = shell::TheLibraries().printerList;
    FillList(panel, kCopyPrinter, items, list ? static_cast<uint32_t>(list->selected) : 0);
    enableItem(panel, kCopyPrinterSetup, !printers.empty());

    setItemInt(panel, kCopyNumber, static_cast<int>(copy.copyNumber));
    Hwnd slider = getDlgItem(panel, kCopyScale);
    // The range is set before ShowScale because a slider limits its position to the range in
    // force. From 100 to 400 in steps of 25 there are 13 marks.
    setRange(slider, 100, 400);
    setTickFrequency(slider, 25);
    setPageSize(slider, 25);
    ShowScale(panel);
    checkDlgButton(panel, kCopyFit, copy.fitIn ? BST_CHECKED : BST_UNCHECKED);
    enableItem(panel, kCopyScale, !copy.fitIn);
    enableItem(panel, kCopyScaleText, !copy.fitIn);
    checkDlgButton(panel, kCopyCenter, copy.center ? BST_CHECKED : BST_UNCHECKED);
}

bool HandleCopyCommand(Hwnd panel, int id, uint32_t code) {
    CopyJobRecord& copy = CopyRecord();
    switch (id) {
    case kCopyNumber:
        if (code == EN_CHANGE)
            CopiesChanged(panel);
        return true;
    case kCopyFit: {
        const bool fit = isDlgButtonChecked(panel, kCopyFit) == BST_CHECKED;
        // The stored scale is left alone, so unticking the box makes the earlier scale usable
        // again.
        copy.fitIn = fit ? 1 : 0;
        enableItem(panel, kCopyScale, !fit);
        enableItem(panel, kCopyScaleText, !fit);
        return true;
    }
    case kCopyCenter:
        copy.center = isDlgButtonChecked(panel, kCopyCenter) == BST_CHECKED ? 1 : 0;
        return true;
    case kCopyPrinter:
        if (code == CBN_SELCHANGE)
            shell::SelectPrinter(listSelection(getDlgItem(panel, kCopyPrinter)));
        return true;
    case kCopyPrinterSetup: {
        if (RunPrinterOptions(panel))
            return true;
        // A printer library without the options dialog's data: the printer's own settings
        // page; afterwards its paper may have changed.
        auto& libs = shell::TheLibraries();
        // With no printer selected, the command ends without effect.
        if (const PmPrinterEntry* printer = shell::SelectedPrinter()) {
            libs.printerApi->setUp(printer, &libs.pageInfo);
            libs.printerApi->pageInfo(printer, &libs.pageInfo);
        }
        return true;
    }
    default:
        return false;
    }
}

// The rule works from the stored scale, not from the slider. ShowScale then reads the record, so
// slider and text both show the value the rule settled on, even where the thumb was dropped
// elsewhere.
void HandleCopyScroll(Hwnd panel, uint32_t code, int thumbPos) {
    CopyJobRecord& copy = CopyRecord();
    copy.scale =
        static_cast<uint32_t>(ApplyScaleRule(static_cast<int>(copy.scale), code, thumbPos));
    ShowScale(panel);
}

} // namespace pm::panels
