/*
 * Holds the attached view in an atomic pointer, which ThePipelineView loads once so its null check
 * and result use the same value.
 */
#include "imaging/pipeline/pipeline_view.h"

#include <atomic>

namespace pm {
namespace {

PipelineView& NoWindows() {
    static PipelineView view; // every call does nothing
    return view;
}

std::atomic<PipelineView*> attached{nullptr};

} // namespace

void SetPipelineView(PipelineView* view) {
    attached = view;
}

PipelineView& ThePipelineView() {
    PipelineView* view = attached;
    return view ? *view : NoWindows();
}

} // namespace pm
