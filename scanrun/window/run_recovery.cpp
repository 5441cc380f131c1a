// The offer, at the first opening of the window, to take back the pages of a run that ended
// abnormally (its journal in a scan folder whose process is gone).
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell_dialogs.h"
#include "platform/ui/window.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/run_journal.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_internal.h"
#include "scanrun/window/main_window_state.h"
#include "scanrun/window/preview_window_internal.h"
#include "scanrun/window/window_pipeline_view.h"
#include "shell/libraries.h"
#include "shell/startup_values.h"

namespace pm::scanrun {

using namespace pm::ui;

int OfferInterruptedRuns() {
    JobInfo& info = TheJobInfo();
    int total = 0;
    for (const InterruptedRun& run : FindInterruptedRuns(TempFolder)) {
        std::string text = loadString(kStrRecoverPages);
        if (const size_t at = text.find("%1"); at != std::string::npos)
            text.replace(at, 2, std::to_string(run.pages.size()));
        const int answer = messageBox(TheMainWindow().hwnd(), text, shell::ProductCaption(),
                                      MB_YESNO | MB_ICONQUESTION);
        if (answer != IDYES) {
            DiscardInterruptedRun(run);
            continue;
        }
        // The pages join this run after any recovered before them, under the job they were
        // scanned for, so that their format matches what the delivery expects.
        const bool first = info.outputCount == 0;
        const int recovered = RecoverInterruptedRun(run, info);
        if (first && IsJobType(run.purpose))
            info.purpose = static_cast<uint16_t>(run.purpose);
        RunPageCount = static_cast<uint16_t>(RunPageCount + recovered);
        SavedPageCounter = SavedPageCounter + recovered;
        total += recovered;
    }
    return total;
}

void ShowRecoveredRun(Hwnd dialog) {
    JobInfo& info = TheJobInfo();
    // Delete and the turns act on the last page, as after its scan.
    CopyText(CurrentPagePath, LastPageFile(info));
    CopyText(LastPagePath, CurrentPagePath);
    enableItem(dialog, kDeliverButton, true);
    enableItem(dialog, kDefaultsButton, false);
    enableItem(dialog, kJobList, false);
    enableItem(dialog, kCloseButton, true);
    const ImageLibApi* api = shell::TheLibraries().imageApi;
    PmImage* page = nullptr;
    int32_t format = PM_FORMAT_DETECT;
    if (api && api->loadImage &&
        api->loadImage(&page, CurrentPagePath, &format, 1, 0, 0, nullptr, nullptr) == 0 && page) {
        const PmImageHeader* h = page->header;
        // The status line and the mode lamps tell the page's own colours, as after its scan.
        info.currentJob.mode = h->type == PM_IMAGE_COLOUR ? 2 : h->type == PM_IMAGE_GREY ? 1 : 0;
        if (h->xdpi > 0 && h->ydpi > 0) {
            // The frame's ants stop before the page is drawn, or their last step stays on it.
            if (Hwnd preview{TheMainWindow().previewWindow.load()})
                sendMessage(preview, preview::kStopAnimation);
            ShowSavedPage(ImageHandle(page, api), static_cast<double>(h->width) / h->xdpi,
                          static_cast<double>(h->height) / h->ydpi);
            return;
        }
        api->releaseImage(page);
    }
    // A page that cannot be read is still in the run: its tools and Deliver stay.
    RefreshPageTools(true);
}

} // namespace pm::scanrun
