// The progress dialog of the PDF writer (template 191) and the TIFF writer (276): a modal
// dialog on the user-interface thread while a worker thread writes.
#pragma once

#include <atomic>
#include <functional>

namespace pm::delivery {

// What the worker tells the dialog: the page being written (from 0) and how many there are.
struct WriterProgress {
    std::atomic<int> page{0};
    std::atomic<int> pages{0};
};

// Runs `work` on a worker thread while the dialog `templateId` is shown over the main window;
// the `running` flag is set before the dialog starts and cleared by the worker when it ends,
// and the dialog closes on its next tick once it sees it clear. Returns when both are done.
// `textId` is the line's string ("%1" the page, "%2" the count); 0 for the writers' own.
// User-interface thread.
void RunWithProgress(int templateId, const std::function<void(WriterProgress&)>& work,
                     int textId = 0);

// The writers' running flag (set while a document is being written).
bool WriterRunning();

} // namespace pm::delivery
