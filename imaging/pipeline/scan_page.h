// `ScanPage`: one book page from the scanner to the page file of the run.
//
// Runs on the scan thread, one page at a time (`ScanBusy`). Reads `CurrentJob`, the crop
// frame and the program settings; writes the run state (page list, `SavedPageCounter`,
// `LastPagePath`, `LastPageJobType`, `LastScanCancelled`) and, through ThePipelineView(), the
// status area and the preview window.
#pragma once

namespace pm {

enum class PageOutcome {
    Saved,     // the page file was written and appended to the page list
    Cancelled, // the user stopped it; `CancelRequested` is still set
    Failed,    // the scanner, the memory or the save failed (the user was told where a
               // message exists)
};

// Scans, processes and saves one page under `pagePath` in `CurrentJob`'s "File Format".
// `deskew` and `crop` are `CurrentJob`'s "AutoDeskew" and "AutoCrop". Whatever the outcome,
// the settings the page borrowed (a black-and-white page scanned as grey) are given back,
// every image and tone table is released and the status timer runs again. Nothing is left
// behind for a page that was not saved.
PageOutcome ScanPage(const char* pagePath, bool deskew, bool crop);

// The page under way reached "Image Size Threshold": per-step status texts and progress.
bool PageIsLarge();
// A black-and-white page is being scanned as grey for cropping or deskewing.
bool ScanningBwAsGrey();

} // namespace pm
