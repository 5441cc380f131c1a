// The offer, at the first opening of the window, to take back the pages of a run that ended
// abnormally (its journal in a scan folder whose process is gone).
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell_dialogs.h"
#include "scanrun/state/run_journal.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_internal.h"
#include "scanrun/window/main_window_state.h"
#include "shell/startup_values.h"

namespace pm::scanrun {

using namespace pm::ui;

void OfferInterruptedRuns() {
    JobInfo& info = TheJobInfo();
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
    }
}

} // namespace pm::scanrun
