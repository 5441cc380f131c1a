/*
 * Turns an errno value into a sentence and shows it with the folder in one message box. The first
 * report sets a process-wide flag that silences later ones until ResetDeliveryFailureReport clears
 * it.
 */
#include "delivery/jobs/delivery_failure.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/ui/resources.h"
#include "platform/ui/shell_dialogs.h"
#include "scanrun/window/main_window_state.h"
#include "shell/startup_values.h"

namespace pm::delivery {

namespace {

std::atomic<bool> toldThisRun{false};

} // namespace

std::string ReasonText(int error) {
    switch (error) {
    case ENOENT:
        return "the folder does not exist";
    case ENOTDIR:
        return "a file of that name is in the way of the folder";
    case EACCES:
    case EPERM:
    case EROFS:
        return "the folder cannot be written to";
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    default:
        return std::strerror(error);
    }
}

void ReportDeliveryFailure(int stringId, const std::string& folder, int error,
                           const std::string& reason) {
    // The exchange reads and sets the flag in one step, so of two threads failing together only
    // one opens the box.
    if (toldThisRun.exchange(true))
        return;
    // A caller's reason replaces the errno text, which lets `error` carry a code strerror does not
    // know.
    const std::string text = ui::formatText(ui::loadString(stringId),
                                            {folder, reason.empty() ? ReasonText(error) : reason});
    ui::messageBox(scanrun::TheMainWindow().hwnd(), text, shell::ProductCaption(),
                   ui::MB_ICONEXCLAMATION);
}

void ResetDeliveryFailureReport() {
    toldThisRun = false;
}

} // namespace pm::delivery
