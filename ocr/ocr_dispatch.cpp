/*
 * Sends a scan run to the OCR engine its job settings name and tidies up after success. The
 * installed deliver hook reads the run's purpose and calls RunOcrForPdfJob or RunOcrJob, which
 * switch on the target number of the PDF or the OCR settings; the two numberings differ, Readiris
 * being 1 for PDF and 0 for OCR. Where an engine reports plain success or failure, success resets
 * the run's shared state and failure keeps the page list, and the run counts as handled either
 * way. Other runs go to the hook installed earlier, so that one must be in place first.
 */
#include "ocr/ocr_dispatch.h"

#include <string>

#include "ocr/discovery.h"
#include "ocr/engine_drivers.h"
#include "ocr/ocr_outputs.h"
#include "ocr/tesseract_job.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell_dialogs.h"
#include "platform/ui/window.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_state.h"
#include "shell/startup_values.h"

namespace pm::ocr {

namespace {

constexpr int kStrReadirisMissing = 117;

// Readiris first makes sure it is there; without it the pages stay in the run.
scanrun::DeliveryOutcome RunReadiris(JobInfo& info, JobType job, ReadirisVariant variant) {
    scanrun::DeliveryOutcome outcome;
    outcome.handled = true;
    if (!FindReadiris()) {
        ui::messageBox(PanelOf(job), ui::loadString(kStrReadirisMissing), shell::ProductCaption(),
                       ui::MB_ICONERROR);
        return outcome;
    }
    if (RunReadirisScript(info, variant))
        EndOcrRun(PanelOf(job));
    return outcome;
}

scanrun::DeliveryOutcome Finished(JobType job, bool complete, bool showsWindow = false) {
    if (complete)
        EndOcrRun(PanelOf(job));
    return {true, showsWindow};
}

} // namespace

// The job type's number doubles as the panel index, and it is also the value a run carries in its
// purpose field.
ui::Hwnd PanelOf(JobType job) {
    return scanrun::TheMainWindow().panel(static_cast<int>(job));
}

void EndOcrRun(ui::Hwnd panel) {
    JobInfo& info = TheJobInfo();
    RunPageCount = 0;
    PageNameCounter = 0;
    SavedPageCounter = 0;
    EmptyPageList(info);
    // A null panel skips only the display; the counters and the page list are already reset by
    // then.
    if (panel)
        ui::setItemText(panel, scanrun::kPanelDigits, std::to_string(info.currentJob.pad));
}

scanrun::DeliveryOutcome RunOcrForPdfJob(JobInfo& info) {
    switch (info.pdf.target) {
    case 1:
        // Only outputs 0 (searchable) and 1 (image) have a variant here; from 2 upwards a default
        // outcome goes back and no engine starts.
        if (info.currentJob.outPutType > 1)
            return {};
        return RunReadiris(info, JobType::Pdf,
                           info.currentJob.outPutType == 0 ? ReadirisVariant::SearchablePdf
                                                           : ReadirisVariant::ImagePdf);
    case 2:
        return Finished(JobType::Pdf, RunAbbyyCommandLine(info, 5));
    case 3:
        return Finished(JobType::Pdf, RunFineReaderBatch(info));
    case 4:
        return Finished(JobType::Pdf, RunHanEngine(info, JobType::Pdf));
    case kTesseractTarget:
        return RunTesseractJob(info, JobType::Pdf);
    default:
        return {};
    }
}

scanrun::DeliveryOutcome RunOcrJob(JobInfo& info) {
    const uint32_t out = info.currentJob.outPutType;
    switch (info.ocr.target) {
    case 0: {
        constexpr ReadirisVariant kByOutput[] = {ReadirisVariant::Rtf, ReadirisVariant::Doc,
                                                 ReadirisVariant::Html,
                                                 ReadirisVariant::SearchablePdf};
        // This bound has to match the table above: output 3 picks its last entry, and 4 would read
        // past the end.
        if (out > 3)
            return {};
        return RunReadiris(info, JobType::Ocr, kByOutput[out]);
    }
    case 1:
        if (FindAbbyyEngine() && TheOcrDiscovery().sprintBasicFound)
            return Finished(JobType::Ocr, RunSprintBasic(info));
        return Finished(JobType::Ocr, RunAbbyyCommandLine(info, 5));
    case 2:
        return Finished(JobType::Ocr, RunFineReaderBatch(info));
    case 3: {
        const OcrDiscovery& d = TheOcrDiscovery();
        const bool complete = d.maxReaderUsesPccr
                                  ? RunMaxReader(info, info.outputCount, d.pccrFromVendorKey)
                                  : RunPsCr(info, info.outputCount);
        if (complete) {
            // The page list's two counters stay as they are after MaxReader.
            const int32_t named = PageNameCounter, saved = SavedPageCounter;
            // EndOcrRun zeroes both counters, so they are copied before it and put back after: a
            // PageNameCounter of 7 is 7 again. The PsCr route gets the same treatment, while
            // RunPageCount and the page list do stay cleared.
            EndOcrRun(PanelOf(JobType::Ocr));
            PageNameCounter = named;
            SavedPageCounter = saved;
        }
        // Runs whether or not the engine completed, so the button is usable after a failure too.
        ui::enableItem(scanrun::TheMainWindow().hwnd(), scanrun::kDefaultsButton, true);
        return {true, false};
    }
    case 4:
        return Finished(JobType::Ocr, RunHanEngine(info, JobType::Ocr));
    case kTesseractTarget:
        return RunTesseractJob(info, JobType::Ocr);
    default:
        return {};
    }
}

void InstallOcrDelivery() {
    // Both hooks ask this same question, so a delete goes to the side that delivers such a run. A
    // PDF run with target 0 is left to the earlier hook, but one with an unknown target such as 9
    // is taken here and ends in a default outcome.
    auto ocrDelivers = [](const JobInfo& info) {
        return (info.purpose == static_cast<uint16_t>(JobType::Pdf) && info.pdf.target != 0) ||
               info.purpose == static_cast<uint16_t>(JobType::Ocr);
    };
    scanrun::JobPanelHooks hooks = scanrun::TheJobPanelHooks();
    auto before = hooks.deliver;
    // The earlier hook is captured by value because this lambda outlives the function, and it is
    // tested before the call since it may be empty.
    hooks.deliver = [before, ocrDelivers](JobInfo& info) -> scanrun::DeliveryOutcome {
        if (!ocrDelivers(info))
            return before ? before(info) : scanrun::DeliveryOutcome{};
        return info.purpose == static_cast<uint16_t>(JobType::Ocr) ? RunOcrJob(info)
                                                                   : RunOcrForPdfJob(info);
    };
    scanrun::SetJobPanelHooks(std::move(hooks));

    scanrun::PageDeliveryHooks page = scanrun::PageDeliveryHooksInstalled();
    auto deleteBefore = page.deleteLastPageOutput;
    page.deleteLastPageOutput = [deleteBefore, ocrDelivers](JobInfo& info) {
        if (ocrDelivers(info))
            DeleteLastOcrOutput();
        else if (deleteBefore)
            deleteBefore(info);
    };
    scanrun::SetPageDeliveryHooks(std::move(page));
}

} // namespace pm::ocr
