/*
 * Picks the writer for a finished run from the job's purpose and output type, and plugs the
 * deliveries into the main window's hooks. DeliverJob sends a File job's single images to
 * SaveFilePages and documents to the PDF or TIFF writer. Completed Scan and Email documents then
 * go on through the hand-off callback. When a case belongs to another delivery, the outcome goes
 * back as it was constructed.
 */
#include "delivery/jobs/install.h"

#include <cstdio>

#include "delivery/jobs/document_jobs.h"
#include "delivery/jobs/file_job.h"
#include "platform/ui/controls.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_state.h"

namespace pm::delivery {

namespace {

// DeliverJob sends types 0 to 2 through SaveFilePages, which fills the File number table that the
// delete step reads.
bool SingleImageFile(const JobInfo& info) {
    return info.purpose == static_cast<uint16_t>(JobType::File) && info.currentJob.outPutType <= 2;
}

// The job panel shows the digit count a roll-over may have widened.
void ShowPad(const JobInfo& info) {
    char pad[16];
    std::snprintf(pad, sizeof pad, "%d", static_cast<int>(info.currentJob.pad));
    ui::setItemText(scanrun::TheMainWindow().panel(info.purpose), 1321, pad);
}

// A run that stopped part way passes nothing on, not even the documents it did finish.
void HandOff(JobInfo& info, const DocumentResult& result) {
    if (result.complete && !result.names.empty())
        if (const DocumentHandOff& handOff = TheDocumentHandOff())
            handOff(info, info.purpose, result.names, static_cast<int>(result.names.size()));
}

} // namespace

scanrun::DeliveryOutcome DeliverJob(JobInfo& info) {
    scanrun::DeliveryOutcome outcome;
    const uint32_t out = info.currentJob.outPutType;
    DocumentResult result;
    switch (static_cast<JobType>(info.purpose)) {
    case JobType::Pdf:
        if (info.currentJob.target != 0)
            return outcome; // a text-recognition engine's run
        result = StartPdfJob(info);
        break;
    case JobType::File:
        if (out <= 2) {
            // Pages an earlier copy could not write: another try.
            if (SaveFilePages(info))
                RunPageCount = 0;
            outcome.handled = true;
            return outcome;
        }
        if (out == 4)
            info.currentJob.tifQuality = 10;
        result = out == 5 ? StartPdfJob(info) : WriteTiffPages(info, false);
        break;
    case JobType::Scan:
    case JobType::Email:
        if (out < 3)
            return outcome; // the files themselves are handed over (their own deliveries)
        result = out == 5 ? StartPdfJob(info) : WriteTiffPages(info, false);
        HandOff(info, result);
        break;
    case JobType::Copy:
        // Pages the printer refused: another try.
        if (const auto& copy = scanrun::PageDeliveryHooksInstalled().runCopyJob) {
            copy(info);
            outcome.handled = true;
        }
        return outcome;
    default:
        return outcome;
    }
    // Document jobs get here even when writing failed: the run counts as handled, but the panel is
    // refreshed only after a complete delivery.
    outcome.handled = true;
    if (result.complete)
        ShowPad(info);
    return outcome;
}

void InstallDeliveries() {
    // Starting from the installed hooks keeps the ones not replaced here, such as the runCopyJob
    // that DeliverJob calls.
    scanrun::PageDeliveryHooks page = scanrun::PageDeliveryHooksInstalled();
    page.saveFilePages = [](JobInfo& info) { SaveFilePages(info); };
    // True because this hook runs on the scan thread, where no progress dialog may open.
    page.writeTiffPages = [](JobInfo& info) { WriteTiffPages(info, true); };
    page.deleteLastPageOutput = [](JobInfo& info) {
        if (SingleImageFile(info))
            DeleteLastFileOutput(info);
    };
    scanrun::SetPageDeliveryHooks(std::move(page));
    scanrun::JobPanelHooks hooks = scanrun::TheJobPanelHooks();
    hooks.deliver = DeliverJob;
    scanrun::SetJobPanelHooks(std::move(hooks));
}

} // namespace pm::delivery
