// The page pipeline reaches the main window's status area and the preview window through
// this view. It runs on the scan and preview threads and only changes the control model and
// the preview's picture; the user-interface thread paints.
#include "scanrun/window/window_pipeline_view.h"

#include <string>
#include <utility>

#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell_dialogs.h"
#include "platform/ui/window.h"
#include "scanrun/window/main_window_state.h"
#include "scanrun/window/preview_window_internal.h"
#include "scanrun/window/scan_thread_internal.h"
#include "shell/startup.h"
#include "shell/startup_values.h"

namespace pm::scanrun {

using namespace pm::ui;

void WindowPipelineView::status(int stringId) {
    if (Hwnd dialog = TheMainWindow().hwnd()) {
        setItemText(dialog, kStatusText, loadString(static_cast<uint32_t>(stringId)));
        showItem(dialog, kStatusText, true);
    }
}

// Takes the percentage as it comes: 42 moves the bar to 42 and writes "42%". Without a main window
// the call does nothing.
void WindowPipelineView::progress(int percent) {
    if (Hwnd dialog = TheMainWindow().hwnd()) {
        setPos(getDlgItem(dialog, kProgressBar), percent);
        setItemText(dialog, kPercentText, std::to_string(percent) + "%");
    }
}

// The stop button appears and disappears together with the bar and its percentage.
void WindowPipelineView::showProgress(bool shown) {
    if (Hwnd dialog = TheMainWindow().hwnd())
        for (int id : {kStopButton, kProgressBar, kPercentText})
            showItem(dialog, id, shown);
}

void WindowPipelineView::showError(int stringId) {
    messageBox(TheMainWindow().hwnd(), loadString(static_cast<uint32_t>(stringId)),
               shell::ProductCaption(), MB_ICONERROR);
}

void WindowPipelineView::showCodedError(int stringId, int32_t code) {
    std::string text = loadString(static_cast<uint32_t>(stringId));
    // Only the first "%1" is replaced: "Error %1" with code -5 becomes "Error -5". A text without
    // the mark is shown unchanged.
    if (const size_t at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, std::to_string(code));
    messageBox(TheMainWindow().hwnd(), text, shell::ProductCaption(), MB_ICONERROR);
}

void WindowPipelineView::stopStatusTimer() {
    StopStatusTimer();
}

void WindowPipelineView::startStatusTimer() {
    StartStatusTimer();
}

// Hands out the same picture set that `ShowSavedPage` refills, not a copy.
PreviewImages* WindowPipelineView::preview() {
    return &ThePreviewImages();
}

void WindowPipelineView::pageSaved(ImageHandle shown, double widthInches, double heightInches) {
    ShowSavedPage(std::move(shown), widthInches, heightInches);
}

void ShowSavedPage(ImageHandle shown, double widthInches, double heightInches) {
    preview::WindowState& s = preview::TheWindowState();
    Hwnd window;
    {
        // One lock spans dropping the old pictures, storing the new one and reading the window
        // handle, so no other holder of this mutex sees the set half changed. The handle is copied
        // out because the calls below run after the lock is released.
        std::lock_guard lock(s.mutex);
        ReleasePreviewImages();
        ThePreviewImages().shown = std::move(shown);
        window = s.window;
    }
    // Posted rather than sent, so the calling thread does not wait for the preview window to
    // handle it.
    if (window)
        postMessage(window, preview::kStopAnimation);
    SetPreviewPage(widthInches, heightInches);
    DrawPreviewImage(true);
    RepaintPreview();
    RefreshPageTools(true);
    // This changes visibility only; during a scan the button stays disabled until
    // `UnlockWorkerExtras` gives back its earlier state.
    if (shell::TheShellState().explorerTool.found)
        if (Hwnd dialog = TheMainWindow().hwnd())
            showItem(dialog, kExplorerTool, true);
}

namespace {

WindowPipelineView& TheView() {
    // A function static outlives every scan, so the pointer given to the pipeline stays valid
    // while installed.
    static WindowPipelineView view;
    return view;
}

} // namespace

void InstallWindowPipelineView() {
    SetPipelineView(&TheView());
}

// Only detaches the pointer; the view object remains, and a later install attaches the same one.
void RemoveWindowPipelineView() {
    SetPipelineView(nullptr);
}

} // namespace pm::scanrun
