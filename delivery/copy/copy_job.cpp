// `RunCopyJob` and `PrintPage`.
//
// A copier must not lose a page: a page file is deleted only after CUPS has accepted the job
// that prints it (the printer library follows the job until then). A page whose job was
// refused stays in the run, so the deliver button can print it again, and the user is told
// which printer refused it and why.
#include "delivery/copy/copy_job.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "imaging/pipeline/scan_setup.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell_dialogs.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_state.h"
#include "shell/libraries.h"
#include "shell/startup_values.h"

namespace pm::delivery {

namespace {

constexpr int kCopiesField = 1164; // the COPY panel's number of copies
constexpr int kStrPrintRefused = 611;

// Copies as the panel's field holds them; an empty or zero field prints one.
uint32_t CopiesFromPanel(CopyJobRecord& copy) {
    uint32_t copies = copy.copyNumber;
    if (ui::Hwnd panel = scanrun::TheMainWindow().panel(static_cast<int>(JobType::Copy))) {
        const std::string text = ui::itemText(panel, kCopiesField);
        copies = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    }
    if (copies == 0)
        copies = 1;
    copy.copyNumber = copies;
    return copies;
}

bool PrintableArea(uint32_t& width300, uint32_t& height300) {
    const PmPageInfo& info = shell::TheLibraries().pageInfo;
    if (info.printableWidth <= 0 || info.printableHeight <= 0)
        return false;
    width300 = static_cast<uint32_t>(info.printableWidth);
    height300 = static_cast<uint32_t>(info.printableHeight);
    return true;
}

} // namespace

PmPrintRecord CopyPrintRecord(const CopyJobRecord& copy, uint32_t copies) {
    PmPrintRecord record{};
    record.documentName = "COPY Document file";
    record.copies = static_cast<int32_t>(copies);
    record.scale = copy.fitIn ? 100 : static_cast<int32_t>(copy.scale);
    record.flags = PM_PRINT_BASE | (copy.fitIn ? PM_PRINT_FIT : PM_PRINT_SCALE) |
                   (copy.center ? uint32_t{PM_PRINT_CENTER} : 0u);
    return record;
}

bool PrintPage(ui::Hwnd, const char* pagePath, PmPrintRecord& record, int32_t formatCode,
               std::string& why) {
    auto& libs = shell::TheLibraries();
    const PmPrinterEntry* printer = shell::SelectedPrinter();
    const ImageLibApi* images = libs.imageApi;
    if (!libs.printerApi || !printer || !images) {
        why = "no printer is available";
        return false;
    }
    // Steps 1 and 2: the printer's three texts, its page information.
    const char* texts[] = {printer->name, printer->driver, printer->port};
    record.printerTexts = texts;
    libs.printerApi->pageInfo(printer, &libs.pageInfo);
    record.pageInfo = &libs.pageInfo;
    // Step 3. No progress is shown: a page loads in a fraction of its printing time.
    PmImage* image = nullptr;
    int32_t format = formatCode;
    if (images->loadImage(&image, pagePath, &format, 1, 7, 0, nullptr, nullptr) != 0 || !image) {
        why = "the page file could not be read";
        return false;
    }
    record.image = image;
    record.width = image->header->width;
    record.height = image->header->height;
    // Step 5: start, print, finish; finishing with success follows the job until accepted.
    bool printed = false;
    if (libs.printerApi->startJob(&record) != 0) {
        const bool sent = libs.printerApi->printPage(&record) == 0;
        printed = libs.printerApi->finishJob(&record, sent ? 1 : 0) == 0 && sent;
    }
    if (!printed)
        why = record.failure[0] ? record.failure : "the printer did not take the page";
    // Step 6.
    images->releaseImage(image);
    record.image = nullptr;
    return printed;
}

void RunCopyJob(JobInfo& info) {
    const uint32_t copies = CopiesFromPanel(info.copy);
    const ui::Hwnd window = scanrun::TheMainWindow().hwnd();
    std::vector<std::string> kept;
    std::string why;
    for (const std::string& page : PageFiles(info)) {
        PmPrintRecord record = CopyPrintRecord(info.copy, copies);
        std::string failure;
        if (PrintPage(window, page.c_str(), record, 0, failure)) {
            ::unlink(page.c_str());
        } else {
            kept.push_back(page);
            why = failure;
        }
    }
    EmptyPageList(info);
    for (const std::string& page : kept)
        AppendPageFile(info, page);
    RunPageCount = static_cast<uint16_t>(kept.size());
    if (kept.empty()) {
        PageNameCounter = 0;
        return;
    }
    const PmPrinterEntry* printer = shell::SelectedPrinter();
    ui::messageBox(
        window,
        ui::formatText(ui::loadString(kStrPrintRefused), {printer ? printer->name : "", why}),
        shell::ProductCaption(), ui::MB_ICONEXCLAMATION);
}

void InstallCopyDelivery() {
    scanrun::PageDeliveryHooks page = scanrun::PageDeliveryHooksInstalled();
    page.runCopyJob = [](JobInfo& info) { RunCopyJob(info); };
    scanrun::SetPageDeliveryHooks(std::move(page));
    SetPrintableAreaQuery(PrintableArea);
}

} // namespace pm::delivery
