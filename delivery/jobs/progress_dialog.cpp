// The dialog's bar steps by one every 100 ms from 0 to 99 and starts over, for as long as the
// writer runs, and its line names the page being written. It offers no way to stop.
#include "delivery/jobs/progress_dialog.h"

#include <thread>

#include "delivery/jobs/delivery_failure.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"
#include "scanrun/window/main_window_state.h"
#include "shell/startup_values.h"

namespace pm::delivery {

namespace {

using namespace pm::ui;

constexpr uintptr_t kTimer = 4755;
constexpr int kBar = 1211, kText = 1212;

std::atomic<bool> running{false};

struct DialogState {
    WriterProgress* progress;
    int textId;
    int shownPage = -1;
};

LRESULT ProgressProc(DialogState* state, Hwnd dialog, uint32_t message, WPARAM wParam) {
    switch (message) {
    case WM_INITDIALOG:
        setRange(getDlgItem(dialog, kBar), 0, 100);
        setPos(getDlgItem(dialog, kBar), 0);
        showItem(dialog, kBar, true);
        showItem(dialog, kText, true);
        setWindowText(dialog, shell::ProductCaption());
        centreWindow(dialog);
        setTimer(dialog, kTimer, 100);
        return 1;
    case WM_TIMER:
        if (wParam != kTimer)
            return 0;
        if (!running) {
            killTimer(dialog, kTimer);
            showItem(dialog, kBar, false);
            showItem(dialog, kText, false);
            endDialog(dialog, 1);
            return 1;
        }
        setPos(getDlgItem(dialog, kBar), (pos(getDlgItem(dialog, kBar)) + 1) % 100);
        if (const int page = state->progress->page; page != state->shownPage) {
            state->shownPage = page;
            const int pages = state->progress->pages;
            setItemText(dialog, kText,
                        formatText(loadString(state->textId),
                                   {std::to_string(page < pages ? page + 1 : pages),
                                    std::to_string(pages)}));
        }
        return 1;
    case WM_COMMAND:
        return 1; // no way to stop the writer: Esc and closing do nothing
    default:
        return 0;
    }
}

} // namespace

bool WriterRunning() {
    return running;
}

void RunWithProgress(int templateId, const std::function<void(WriterProgress&)>& work, int textId) {
    WriterProgress progress;
    DialogState state{&progress, textId != 0 ? textId : kStrWritingPage};
    running = true;
    std::thread worker([&] {
        work(progress);
        running = false;
    });
    // Without its template (no resource library) the writer still runs and this thread waits.
    dialogBox(static_cast<uint32_t>(templateId), scanrun::TheMainWindow().hwnd(),
              [&state](Hwnd dialog, uint32_t message, WPARAM wParam, LPARAM) {
                  return ProgressProc(&state, dialog, message, wParam);
              });
    worker.join();
}

} // namespace pm::delivery
