// Messages between windows and threads, the loops, timers, focus, capture and the cursor,
// and the marking of windows for painting.
#include "platform/ui/window.h"

#include <QCoreApplication>
#include <QCursor>
#include <QTimer>

#include <atomic>
#include <chrono>

#include "platform/ui/detail/backend.h"

namespace pm::ui {

using namespace detail;

namespace {
// Atomic because quitting may be requested on one thread and noticed on another. The flag stays up
// until runMessageLoop takes it down, so nested loops see it as well.
std::atomic<bool> g_quit{false};
std::atomic<int> g_quitCode{0};
} // namespace

// ---- messages -------------------------------------------------------------------------------

LRESULT sendMessage(Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam) {
    // Each top-level window is handled by a call of its own, which checks again that it still
    // exists. The answers are dropped.
    if (h == HWND_BROADCAST) {
        for (Hwnd t : topLevelWindows())
            sendMessage(t, message, wParam, lParam);
        return 0;
    }
    if (!isWindow(h))
        return 0;
    // The window is tested a second time on the user-interface thread, as it may have been
    // destroyed in between. A 0 can therefore mean "no such window" as well as the handler's own
    // answer.
    return callOnUi<LRESULT>(
        [=]() -> LRESULT { return isWindow(h) ? deliver(h, message, wParam, lParam) : 0; }, 0);
}

// True means that the message was queued, not that it was handled. Whatever a pointer in wParam or
// lParam refers to must stay alive until then.
bool postMessage(Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam) {
    Backend* b = Backend::instance();
    if (!b)
        return false;
    if (h == HWND_BROADCAST) {
        // The windows are listed when the event runs, so one created after the post is included. A
        // handler may destroy others in the list, hence the test for each.
        b->post([=] {
            for (Hwnd t : topLevelWindows())
                if (isWindow(t))
                    deliver(t, message, wParam, lParam);
        });
        return true;
    }
    if (!isWindow(h))
        return false;
    b->post([=] {
        if (isWindow(h))
            deliver(h, message, wParam, lParam);
    });
    return true;
}

uint32_t registerWindowMessage(std::string_view name) {
    if (name.empty())
        return 0;
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    // emplace leaves an existing entry alone, so a name keeps its number. If the next number is N,
    // "a" gets N, "a" again gets N, and "b" gets N + 1. Zero is the answer for an empty name.
    auto [it, added] = m.messages.emplace(std::string(name), m.nextMessage);
    if (added)
        ++m.nextMessage;
    return it->second;
}

void postQuitMessage(int exitCode) {
    // The code is stored before the flag, so whoever sees the flag also reads the right code.
    g_quitCode = exitCode;
    g_quit = true;
    if (Backend* b = Backend::instance())
        b->run([] {
            if (Backend* bb = Backend::instance())
                bb->exitAllLoops();
        });
}

bool quitRequested() {
    return g_quit;
}

int runMessageLoop() {
    Backend* b = Backend::instance();
    if (!b || !onUiThread())
        return -1;
    // Starts a new loop whenever one returns without a quit request. If quitting was requested
    // earlier, no loop is run at all.
    while (!g_quit) {
        QEventLoop loop;
        // Holds a pointer to a local object; it is popped as soon as exec() returns. Nested loops
        // are pushed and popped in stack order.
        b->mainLoops.push_back(&loop);
        loop.exec();
        b->mainLoops.pop_back();
    }
    // Lowered here so that a later runMessageLoop can run again.
    g_quit = false; // the quit message is consumed
    return g_quitCode;
}

void pumpMessages() {
    if (!onUiThread())
        return;
    // Handles what is waiting and returns without waiting for more.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Runs a nested loop until `done` holds, the time is up or a quit is requested. A negative timeout
// means no time limit. The condition is called many times, so it must bear repetition.
bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs) {
    Backend* b = Backend::instance();
    // Without a backend or on another thread there is nothing to pump, so the condition is tested
    // once.
    if (!b || !onUiThread())
        return done();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    QEventLoop loop;
    QTimer poll;
    // The condition is tested about every 5 ms, which is also the delay with which a change is
    // noticed.
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || g_quit || (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline))
            loop.exit(0);
    });
    if (done())
        return true;
    poll.start();
    // Registered like the main loop, so that a quit request can end it.
    b->mainLoops.push_back(&loop);
    loop.exec();
    b->mainLoops.pop_back();
    // Asked once more, so a condition met just at the deadline still counts as success, and a
    // timeout or quit gives false.
    return done();
}

// ---- timers ---------------------------------------------------------------------------------

bool setTimer(Hwnd h, uintptr_t id, uint32_t milliseconds) {
    // Setting an id that already runs replaces its period. The new generation number tells the
    // restarted timer from the earlier one, and a period of 0 becomes 1 ms.
    bool ok = mutate(h, 0, [&](WindowState& w) {
        Model& m = Model::get();
        w.timers[id] = {std::max<uint32_t>(milliseconds, 1), m.nextTimerGeneration++};
    });
    if (ok)
        if (Backend* b = Backend::instance())
            b->run([h, id] {
                // applyTimer gets just the handle and the id, so it has to take the period from
                // the model. killTimer calls it too, after erasing the entry.
                if (Backend* bb = Backend::instance())
                    bb->applyTimer(h, id);
            });
    return ok;
}

bool killTimer(Hwnd h, uintptr_t id) {
    bool had = false;
    mutate(h, 0, [&](WindowState& w) { had = w.timers.erase(id) > 0; });
    if (had)
        if (Backend* b = Backend::instance())
            b->run([h, id] {
                if (Backend* bb = Backend::instance())
                    bb->applyTimer(h, id);
            });
    return had;
}

std::optional<uint32_t> timerPeriod(Hwnd h, uintptr_t id) {
    // Gives the stored period, so a timer set with 0 reports 1. An unknown window and an unknown
    // timer both give nullopt.
    return read(h, std::optional<uint32_t>(), [&](WindowState& w) -> std::optional<uint32_t> {
        auto it = w.timers.find(id);
        if (it == w.timers.end())
            return std::nullopt;
        return it->second.first;
    });
}

// ---- focus, capture, cursor ------------------------------------------------------------------

Hwnd setFocus(Hwnd h) {
    Hwnd previous;
    {
        Model& m = Model::get();
        std::lock_guard lock(m.mutex);
        // A null handle is accepted and clears the focus, but an unknown one changes nothing.
        if (h && !m.find(h))
            return {};
        previous = m.focus;
        // The model changes at once and the Qt widget follows through the backend, so focusWindow
        // gives the new answer right after this call.
        m.focus = h;
    }
    if (Backend* b = Backend::instance())
        b->run([h] {
            if (QWidget* w = Backend::instance() ? Backend::instance()->widget(h) : nullptr)
                w->setFocus(Qt::OtherFocusReason);
        });
    return previous;
}

Hwnd focusWindow() {
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    return m.focus;
}

Hwnd setCapture(Hwnd h) {
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    if (!m.find(h))
        return {};
    Hwnd previous = m.capture;
    m.capture = h;
    // The cursor window moves along, so setCursor still has a target after the capture is
    // released. A null or unknown handle leaves everything as it was.
    m.cursorWindow = h;
    return previous;
}

bool releaseCapture() {
    Hwnd old;
    {
        Model& m = Model::get();
        std::lock_guard lock(m.mutex);
        old = m.capture;
        m.capture = Hwnd{};
    }
    // Sent after the capture is cleared and the lock released, so the handler already sees no
    // capture and can call back into the model. Off the user-interface thread no message is sent.
    if (old && onUiThread())
        deliver(old, WM_CAPTURECHANGED, 0, 0);
    return true;
}

Hwnd captureWindow() {
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    return m.capture;
}

Cursor setCursor(Cursor cursor) {
    Cursor previous;
    Hwnd target;
    {
        Model& m = Model::get();
        std::lock_guard lock(m.mutex);
        previous = m.cursor;
        m.cursor = cursor;
        // The window with the capture comes first, otherwise the last cursor window. The cursor is
        // remembered in the model even if neither has a widget.
        target = m.capture ? m.capture : m.cursorWindow;
    }
    if (Backend* b = Backend::instance())
        b->run([target, cursor] {
            if (QWidget* w = Backend::instance() ? Backend::instance()->widget(target) : nullptr)
                w->setCursor(qtCursor(cursor));
        });
    return previous;
}

Cursor currentCursor() {
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    return m.cursor;
}

bool clipCursor(const Rect* rect) {
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    if (rect)
        m.clip = *rect;
    else
        m.clip.reset();
    return true;
}

std::optional<Rect> cursorClip() {
    Model& m = Model::get();
    std::lock_guard lock(m.mutex);
    return m.clip;
}

Point cursorPos() {
    // These are screen coordinates, not relative to a window.
    QPoint p = QCursor::pos();
    return {p.x(), p.y()};
}

// ---- painting -------------------------------------------------------------------------------

bool invalidateRect(Hwnd h, const Rect* rect, bool erase) {
    bool queue = false;
    bool surfaceWindow = false;
    bool ok = mutate(h, 0, [&](WindowState& w) {
        surfaceWindow = w.kind == Kind::Window || w.kind == Kind::Dialog;
        // Controls are painted by Qt, so no invalid area is kept for them; the whole widget is
        // updated further down.
        if (!surfaceWindow)
            return;
        Rect all{0, 0, w.rect.width(), w.rect.height()};
        Rect r = rect ? *rect : all;
        // Clips to the window's own area. For a window of 200 by 100, the rectangle {-10, 20, 250,
        // 80} becomes {0, 20, 200, 80}. If nothing is left, no paint is queued, yet the call
        // succeeds.
        r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, all.right),
             std::min(r.bottom, all.bottom)};
        if (r.empty())
            return;
        // One rectangle enclosing both areas is kept, not a list: {0, 0, 10, 10} and {50, 50, 60,
        // 60} give {0, 0, 60, 60}, which includes the gap between them.
        if (w.invalid.empty())
            w.invalid = r;
        else
            w.invalid = {std::min(w.invalid.left, r.left), std::min(w.invalid.top, r.top),
                         std::max(w.invalid.right, r.right), std::max(w.invalid.bottom, r.bottom)};
        // Once a caller has asked for erasing, a later call without it does not withdraw the
        // request.
        w.invalidErase = w.invalidErase || erase;
        // Several calls before the next paint share one queued paint and just enlarge its area.
        if (!w.paintQueued) {
            w.paintQueued = true;
            queue = true;
        }
    });
    Backend* b = Backend::instance();
    // Must precede the test of surfaceWindow, which is also false when the window was not found.
    if (!ok || !b)
        return ok;
    if (queue)
        b->schedulePaint(h);
    if (!surfaceWindow)
        b->run([h] {
            if (QWidget* w = Backend::instance() ? Backend::instance()->widget(h) : nullptr)
                w->update();
        });
    return ok;
}

bool updateWindow(Hwnd h) {
    // Paints now instead of waiting for the queued paint. The existence test runs on the
    // user-interface thread, right before the painting.
    return callOnUi<bool>(
        [h] {
            if (!isWindow(h))
                return false;
            Backend::instance()->paintNow(h);
            return true;
        },
        false);
}

} // namespace pm::ui
