// What the scan thread and the preview thread share. Nothing outside scanrun/window and its
// tests includes this.
#pragma once

#include "platform/ui/types.h"

namespace pm::scanrun {

// One worker (a page scan or a preview) at a time. `ScanBusy` is set by the scan buttons
// before the thread starts and cleared by the thread as the very last thing it does, so a
// starter that sees `ScanBusy` clear always finds the worker gone.
bool ClaimScanWorker();
void ReleaseScanWorker();
bool ScanWorkerRunning();

// The main window's controls a scan or a preview locks, and the job panel's preview and
// option controls (1309, 1310, the COPY panel's printer and copy controls, the Scan panel's
// application list).
void DisableRunButtons();
void DisablePanelPreviewControls(ui::Hwnd panel, int jobType);

// Empties and hides the continuous-scan countdown of the main window `dialog`.
void HideCountdown(ui::Hwnd dialog);
// Asks the scanner whether it can scan. When it cannot, shows the message for its answer,
// gives up the worker and clears `ScanBusy`; returns false.
bool ScannerReadyForWorker();

// The notification-area window's scanner status timer.
void StopStatusTimer();
void StartStatusTimer();

} // namespace pm::scanrun
