/*
 * Keeps the window records in a map by handle value, along with the child lists, the top-level
 * list and the queue of windows to render. Changes enter the queue through markDirty and leave it
 * in batches through takeDirty. Nothing here locks: callers hold the model's mutex, as flushRender
 * does.
 */
#include "platform/ui/detail/model.h"

#include <algorithm>
#include <cctype>

namespace pm::ui::detail {

Model& Model::get() {
    static Model model;
    return model;
}

std::string upperName(std::string_view name) {
    std::string r(name);
    // The cast to unsigned char matters because toupper is undefined for negative char values.
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

WindowState* Model::find(Hwnd h) {
    auto it = windows_.find(h.value);
    return it == windows_.end() ? nullptr : it->second.get();
}

WindowState* Model::add(std::unique_ptr<WindowState> state) {
    state->handle = Hwnd{nextHandle_++};
    WindowState* w = state.get();
    windows_.emplace(w->handle.value, std::move(state));
    if (w->parent) {
        if (WindowState* p = find(w->parent))
            p->children.push_back(w->handle);
    } else {
        topLevels.push_back(w->handle);
    }
    return w;
}

// Children are not removed with the window, and an unknown handle is ignored.
void Model::remove(Hwnd h) {
    WindowState* w = find(h);
    if (!w)
        return;
    if (w->parent) {
        if (WindowState* p = find(w->parent))
            std::erase(p->children, h);
    } else {
        std::erase(topLevels, h);
    }
    std::erase(dirty_, h);
    for (Hwnd* ref : {&focus, &capture, &foreground, &cursorWindow})
        if (*ref == h)
            *ref = Hwnd{};
    windows_.erase(h.value);
}

// A handle is queued only when its bits were 0, so marking 1 and then 4 leaves one entry with bits
// 5.
void Model::markDirty(WindowState& w, uint32_t bits) {
    if (w.dirty == 0)
        dirty_.push_back(w.handle);
    w.dirty |= bits;
}

std::vector<std::pair<Hwnd, uint32_t>> Model::takeDirty() {
    std::vector<std::pair<Hwnd, uint32_t>> out;
    out.reserve(dirty_.size());
    for (Hwnd h : dirty_) {
        if (WindowState* w = find(h)) {
            out.emplace_back(h, w->dirty);
            w->dirty = 0;
        }
    }
    dirty_.clear();
    return out;
}

// Searches direct children only; with duplicate ids the one added first wins.
Hwnd Model::childById(const WindowState& parent, int id) {
    for (Hwnd c : parent.children)
        if (WindowState* w = find(c); w && w->id == id)
            return c;
    return {};
}

bool Model::ancestorsShown(const WindowState& w) {
    const WindowState* at = &w;
    while (at) {
        if (!(at->style & WS_VISIBLE) || at->minimised)
            return false;
        at = at->parent ? find(at->parent) : nullptr;
    }
    return true;
}

// Sums offsets up the parent chain: a child at (10, 20) in a top-level window at (100, 50) gives
// (110, 70).
Point Model::clientOriginOnScreen(const WindowState& w) {
    Point p{0, 0};
    const WindowState* at = &w;
    while (at) {
        p.x += at->rect.left;
        p.y += at->rect.top;
        at = at->parent ? find(at->parent) : nullptr;
    }
    return p;
}

} // namespace pm::ui::detail
