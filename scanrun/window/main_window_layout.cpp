// Re-placing the main window's controls around the preview frame 1034 when the installation
// asks for it ("Adjust Dialog Layout"): the preview fills the frame, the page tools stand in a
// column at its right edge and the icons in a column beyond it.
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "scanrun/window/main_window_internal.h"
#include "scanrun/window/main_window_state.h"

namespace pm::scanrun {

using namespace pm::ui;

namespace {

void Place(Hwnd dialog, int id, int x, int y, int width, int height) {
    if (Hwnd control = getDlgItem(dialog, id))
        moveWindow(control, Rect::fromSize(x, y, width, height));
}

} // namespace

void AdjustDialogLayout(Hwnd dialog) {
    Hwnd frame = getDlgItem(dialog, kPreviewFrame);
    if (!frame)
        return;
    const Size units = dialogBaseUnits();
    const int bx = units.width / 2;
    const int by = units.height / 2;
    const Rect frameRect = rectInParent(frame);
    const int W = frameRect.width();
    const int H = frameRect.height();

    Place(dialog, kPreviewFrame, 2 * bx, by, W, H);
    Place(dialog, kPreviewPlaceholder, 4 * bx, 2 * by, W - 6 * bx - 36, H - 2 * by);

    const int column = W - 36;
    Place(dialog, kDeleteButton, column, 2 * by, 17, 18);
    Place(dialog, kPreviewColor, column, 2 * by, 36, 36);
    Place(dialog, kPreviewGray, column, 3 * by + 36, 36, 36);
    Place(dialog, kPreviewBw, column, 4 * by + 72, 36, 36);
    Place(dialog, kExplorerTool, column, H - 36, 36, 36);

    const int x = W + 5 * bx + 4;
    Place(dialog, 1040, x, by, 32, 32);
    Place(dialog, kCountdownText, x + 34, by, 32, 32);
    if (Hwnd stop = getDlgItem(dialog, kCountdownStop)) {
        const int left = x + bx + 66;
        const int right = clientRect(dialog).width() - bx;
        moveWindow(stop, Rect{left, by, right, by + rectInParent(stop).height()});
    }
    Place(dialog, 1063, x, by + 30, 32, 32);
    Place(dialog, 1044, x, by + 60, 32, 32);
    Place(dialog, 1045, x, by + 120, 32, 32);
    Place(dialog, 1046, x + 30, by + 110, 32, 32);
    if (Hwnd tool = getDlgItem(dialog, 1058)) {
        const Rect r = rectInParent(tool);
        moveWindow(tool, Rect::fromSize(r.left, r.top, 36, 36));
    }
}

} // namespace pm::scanrun
