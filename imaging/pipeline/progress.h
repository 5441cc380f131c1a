// The progress callbacks that library operations and the scanner driver call during a page,
// and the scanner error messages.
//
// Both callbacks run on the thread that called the library or the driver (the scan or the
// preview thread) and report through ThePipelineView(). `CancelRequested` (run state) is the
// cancellation check they hand back to the caller.
#pragma once

#include <cstdint>

namespace pm {

// String ids of the resource library used by the page pipeline.
enum PipelineString : int {
    kStringScannerNotReady = 45, // -100
    kStringNoMemory = 46,        // -92, and the large-page notice
    kStringScannerBusy = 47,     // -99 and -90
    kStringWarmingUp = 48,       // scanner progress event 0
    kStringScanning = 49,        // scanner progress event 1
    kStringScanDone = 50,        // scanner progress event 2
    kStringPreviewing = 54,
    kStringReadingPage = 55,
    kStringCannotSave = 83,
    kStringDescreening = 85,
    kStringRotating = 87,
    kStringSaving = 88,
    kStringToning = 89,
    kStringDetectingPage = 133,
    kStringScannerRefused = 901, // -1: the scanner cannot scan with these settings
    kStringScannerError = 902,   // any other code, shown with the code
};

// `OperationProgress`: progress of a library operation (image library and KARST callback
// shape). Moves the bar to done * 100 / total and returns 0 ("go on") unless
// `CancelRequested` is set.
int32_t OperationProgress(uint32_t total, uint32_t done, void* context);

// `ScannerProgress`: the scanner driver's callback. Event 0 warming up, 1 lines still to come
// (counting down to 0), 2 finished. Returns 0 to go on and 9 to stop. When it stops the scan
// because the user asked, `CancelRequested` stays set, so the scan thread drops the page.
int32_t ScannerProgress(int32_t event, int32_t value);

// Forgets the countdown of the previous scan; called before every scan starts.
void ResetScannerProgress();

// The message string for a driver or image-creation code: -100 45, -99 47, -92 46, -90 47,
// -1 901, any other failure 902 (which shows the code); 0 for success and for 9, the stop
// the progress callback itself asked for.
int ScannerErrorStringId(int32_t code);
// Shows that message, when the code has one.
void ReportScanError(int32_t code);

} // namespace pm
