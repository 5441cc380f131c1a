// Re-placing the main window's controls around the preview frame 1034 when the installation
// asks for it ("Adjust Dialog Layout"): the preview fills the frame, the page tools stand in a
// column at its right edge and the icons in a column beyond it.
//
// The window also grows with the screen. Whatever it grows by goes to the preview: what lies
// right of the preview's middle follows its right edge, what starts in its lower third (the
// bottom tools, the countdown, the deliver buttons, the status area) follows its bottom edge, the
// status lines under it widen with it, and the job column on the left stays as it is. Every size is
// worked out from the layout of the opening, so a window made smaller again is exactly the window
// it was.
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "scanrun/window/main_window_internal.h"
#include "scanrun/window/main_window_state.h"

namespace pm::scanrun {

using namespace pm::ui;

namespace {

struct OpeningLayout {
    Size client;
    Rect frame;
    std::vector<std::pair<Hwnd, Rect>> controls;
};

OpeningLayout& TheOpeningLayout() { // user-interface thread only
    static OpeningLayout layout;
    return layout;
}

bool Widens(int id) {
    return id == kScanInfo || id == kStatusText || id == kLastPageInfo || id == kProgressBar;
}

Rect Grown(int id, Rect r, const Rect& frame, int dx, int dy) {
    if (id == kPreviewFrame || id == kPreviewPlaceholder) {
        r.right += dx;
        r.bottom += dy;
        return r;
    }
    if (r.right <= frame.left)
        return r;
    const int middleX = (frame.left + frame.right) / 2;
    const int lowerThird = frame.top + frame.height() * 2 / 3;
    if (Widens(id)) {
        r.right += dx;
    } else if ((r.left + r.right) / 2 > middleX) {
        r.left += dx;
        r.right += dx;
    }
    if (r.top >= lowerThird) {
        r.top += dy;
        r.bottom += dy;
    }
    return r;
}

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

void RecordOpeningLayout(Hwnd dialog) {
    OpeningLayout& layout = TheOpeningLayout();
    layout = {};
    Hwnd frame = getDlgItem(dialog, kPreviewFrame);
    if (!frame)
        return;
    const Rect client = clientRect(dialog);
    layout.client = Size{client.width(), client.height()};
    layout.frame = rectInParent(frame);
    for (Hwnd control : childrenOf(dialog))
        layout.controls.emplace_back(control, rectInParent(control));
    setMinimumTrackSize(dialog, layout.client);
}

bool FollowWindowSize(Hwnd dialog, Size client) {
    const OpeningLayout& layout = TheOpeningLayout();
    if (layout.controls.empty())
        return false;
    const int dx = std::max(0, client.width - layout.client.width);
    const int dy = std::max(0, client.height - layout.client.height);
    for (const auto& [control, rect] : layout.controls)
        if (isWindow(control))
            moveWindow(control, Grown(controlId(control), rect, layout.frame, dx, dy));
    invalidateRect(dialog, nullptr, true);
    return true;
}

} // namespace pm::scanrun
