// What the scan thread and the preview thread share. Nothing outside scanrun/window and its
// tests includes this.
#pragma once

#include "platform/ui/types.h"

namespace pm::scanrun {

// One worker (a page scan or a preview) at a time. The claim is `ScanBusy` itself, taken in
// one atomic step by whoever starts a worker (before the prefix check and the scanner's
// status) and given back by the worker as the very last thing it does, or by the starter when
// nothing started. So a starter that sees it clear always finds the worker gone, and nothing
// but the owner of the claim clears it.
bool ClaimScanWorker();
void ReleaseScanWorker();
bool ScanWorkerRunning();
// Runs `body` on the worker thread, first joining the one before it (worker_thread.cpp).
bool LaunchWorker(void (*body)());

// The main window's controls a scan or a preview locks, and the job panel's preview and
// option controls (1309, 1310, the COPY panel's printer and copy controls, the Scan panel's
// application list).
void DisableRunButtons();
void DisablePanelPreviewControls(ui::Hwnd panel, int jobType);

// The controls beyond the lock tables that a worker locks too (the panel's orientation list and
// digits spin, the close-if-empty and tool buttons), and gives back as they were.
void LockWorkerExtras(ui::Hwnd panel);
void UnlockWorkerExtras();

// Empties and hides the continuous-scan countdown of the main window `dialog`.
void HideCountdown(ui::Hwnd dialog);
// Asks the scanner whether it can scan. When it cannot, shows the message for its answer and
// gives up the worker (`ScanBusy` clear); returns false.
bool ScannerReadyForWorker();

// The notification-area window's scanner status timer.
void StopStatusTimer();
void StartStatusTimer();

} // namespace pm::scanrun
