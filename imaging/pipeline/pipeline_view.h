// How the page pipeline reaches the windows above it: the main window's status area and
// message boxes, the notification-area window's status timer, and the preview window with its
// images. The window layer fills a PipelineView and attaches it once; until then (and in a
// program without windows) a view that does nothing stands in, so every call is safe.
//
// The pipeline calls the view on the scan thread (and the preview thread); an implementation
// changes the thread-safe control model and leaves the painting to the user-interface thread.
#pragma once

#include "imaging/pipeline/handles.h"

namespace pm {

// The preview window's images. The window owns them; the scan and preview threads read them
// while `ScanBusy` keeps the window's mouse handling from replacing them.
struct PreviewImages {
    ImageHandle shown;     // the preview at window scale, or the scanned page
    ImageHandle gammaCopy; // the shown image with the default gamma (may be absent)
    ImageHandle frameA;    // the crop frame cut from the gamma copy (or the shown image)
    ImageHandle frameB;    // the crop frame cut from the shown image
    void releaseAll() {
        frameB.reset();
        frameA.reset();
        gammaCopy.reset();
        shown.reset();
    }
};

class PipelineView {
  public:
    virtual ~PipelineView() = default;

    // Status area of the main window: status text 1038 (a string id of the resource
    // library), progress bar 1036 with the percentage text 1037 ("%d%%"), and the progress
    // frame 1035, which shows or hides the bar and the percentage with it.
    virtual void status(int stringId) { (void)stringId; }
    virtual void progress(int percent) { (void)percent; }
    virtual void showProgress(bool shown) { (void)shown; }

    // A message box with the program title, the error icon and the text of `stringId`.
    virtual void showError(int stringId) { (void)stringId; }
    // As showError, with "%1" in the text replaced by `code`.
    virtual void showCodedError(int stringId, int32_t code) {
        (void)code;
        showError(stringId);
    }

    // The notification-area window's scanner status timer (8596, 1000 ms).
    virtual void stopStatusTimer() {}
    virtual void startStatusTimer() {}

    // The preview window's images, or null without a preview window.
    virtual PreviewImages* preview() { return nullptr; }

    // A page was saved: the view releases its four preview images, makes `shown` (the page,
    // or its 100 dpi copy for a large page) the shown image, stops the frame animation, sets
    // the page size, rebuilds and repaints the preview, refreshes the main window's buttons
    // and shows the "Explorer Tool" button when one is configured. The view owns `shown` from
    // here on; without a preview window it is simply released.
    virtual void pageSaved(ImageHandle shown, double widthInches, double heightInches) {
        (void)shown, (void)widthInches, (void)heightInches;
    }
};

// Attaches the window layer's view (null goes back to the view that does nothing). The main
// window calls it once when it is created and again with null when it is destroyed.
void SetPipelineView(PipelineView* view);
PipelineView& ThePipelineView();

} // namespace pm
