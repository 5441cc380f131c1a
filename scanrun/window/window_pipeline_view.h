// The page pipeline's view of the windows (imaging/pipeline/pipeline_view.h) filled by the
// main window: the status area, the error boxes, the tray window's status timer and the
// preview window.
#pragma once

#include "imaging/pipeline/pipeline_view.h"

namespace pm::scanrun {

class WindowPipelineView : public PipelineView {
  public:
    void status(int stringId) override;
    void progress(int percent) override;
    void showProgress(bool shown) override;
    void showError(int stringId) override;
    void showCodedError(int stringId, int32_t code) override;
    void stopStatusTimer() override;
    void startStatusTimer() override;
    PreviewImages* preview() override;
    void pageSaved(ImageHandle shown, double widthInches, double heightInches) override;
};

// Shows `shown` in the preview as the run's last page, with its status line and page tools,
// as after the page's scan. Any thread.
void ShowSavedPage(ImageHandle shown, double widthInches, double heightInches);

// Attaches the view when the main window opens and takes it away when the window goes.
void InstallWindowPipelineView();
void RemoveWindowPipelineView();

} // namespace pm::scanrun
