// The backend's life, the carrying of calls between threads, message delivery, timers,
// painting and loops.
#include "platform/ui/detail/backend.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <thread>

#include "platform/ui/canvas.h"

// Qt's event queue hands a call to the user-interface thread under locks ThreadSanitizer
// cannot see (Qt is not built with it), so the hand-over is told to it here.
#if defined(__SANITIZE_THREAD__)
#define PM_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PM_TSAN 1
#endif
#endif
#ifdef PM_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace pm::ui::detail {

namespace {

// The event's address is the token that pairs this release with the acquire in TakeOver; outside a
// ThreadSanitizer build both do nothing.
void HandOver([[maybe_unused]] void* call) {
#ifdef PM_TSAN
    __tsan_release(call);
#endif
}

void TakeOver([[maybe_unused]] void* call) {
#ifdef PM_TSAN
    __tsan_acquire(call);
#endif
}

std::atomic<Backend*> g_backend{nullptr};
// Not atomic: start writes it before storing g_backend, and onUiThread reads it only after loading
// a non-null g_backend, so other threads see the finished value.
std::thread::id g_uiThread;
thread_local bool t_reachedDefault = false;

class CallEvent : public QEvent {
  public:
    explicit CallEvent(std::function<void()> fn) : QEvent(type()), fn_(std::move(fn)) {}
    static QEvent::Type type() {
        // Registered once, on first use, so all CallEvents share one type and Backend::event can
        // recognise them before casting.
        static const QEvent::Type t = static_cast<QEvent::Type>(QEvent::registerEventType());
        return t;
    }
    void run() { fn_(); }

  private:
    std::function<void()> fn_;
};

} // namespace

bool onUiThread() {
    return g_backend.load() != nullptr && std::this_thread::get_id() == g_uiThread;
}

Backend::Backend() = default;

Backend* Backend::instance() {
    return g_backend.load();
}

void Backend::start() {
    g_uiThread = std::this_thread::get_id();
    g_backend.store(new Backend());
}

void Backend::stop() {
    // Clearing the pointer before the deletion makes later callOnUi calls return their fallback. A
    // call still queued loses its promise with its event, which wakes the waiting worker with a
    // future_error.
    Backend* b = g_backend.exchange(nullptr);
    delete b; // queued calls die with it; waiting workers get their fallback
}

bool Backend::event(QEvent* event) {
    TakeOver(event);
    if (event->type() == CallEvent::type()) {
        static_cast<CallEvent*>(event)->run();
        return true;
    }
    return QObject::event(event);
}

void Backend::post(std::function<void()> fn, int priority) {
    auto* call = new CallEvent(std::move(fn));
    // Must come before postEvent: from then on Qt owns the event, and the other thread may already
    // have run and deleted it.
    HandOver(call);
    QCoreApplication::postEvent(this, call, priority);
}

void Backend::run(std::function<void()> fn, int priority) {
    // On the user-interface thread fn runs ahead of calls already queued, and priority has no
    // effect.
    if (onUiThread())
        fn();
    else
        post(std::move(fn), priority);
}

// ---- rendering ----------------------------------------------------------------------------

void requestRender() {
    Backend* b = Backend::instance();
    if (!b)
        return;
    // A request made while a render is in progress goes to the queue below instead of re-entering
    // flushRender.
    if (onUiThread() && !b->rendering()) {
        b->flushRender();
        return;
    }
    if (!b->renderQueued.exchange(true))
        b->post([b] {
            // Cleared before the flush, so a change arriving while it runs can queue another one;
            // until then further requests share this one.
            b->renderQueued = false;
            b->flushRender();
        });
}

// Works in rounds, since rendering one window may mark others dirty, and ends when a round finds
// nothing. The mutex is held only while the list is taken, not during render.
void Backend::flushRender() {
    ++rendering_;
    for (;;) {
        std::vector<std::pair<Hwnd, uint32_t>> work;
        {
            Model& m = Model::get();
            std::lock_guard lock(m.mutex);
            work = m.takeDirty();
        }
        if (work.empty())
            break;
        for (auto& [h, bits] : work)
            render(h, bits);
    }
    --rendering_;
}

// ---- message delivery -------------------------------------------------------------------

LRESULT deliver(Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam) {
    // The shared copy keeps the procedure alive through the call, even if the handler replaces it
    // or destroys its window. An unknown window or empty procedure gives 0.
    std::shared_ptr<const WndProc> proc =
        read(h, std::shared_ptr<const WndProc>(), [](WindowState& w) { return w.proc; });
    if (!proc || !*proc)
        return 0;
    return (*proc)(h, message, wParam, lParam);
}

LRESULT controlDefaultProc(Hwnd, uint32_t, WPARAM, LPARAM) {
    t_reachedDefault = true;
    return 0;
}

// The flag is saved and restored because a procedure may cause another query before it returns: if
// the outer message had already set it to true, the inner query resets it, then puts true back.
// The procedure's own result is dropped.
bool passesToDefault(Hwnd control, uint32_t message, WPARAM wParam, LPARAM lParam) {
    bool saved = t_reachedDefault;
    t_reachedDefault = false;
    deliver(control, message, wParam, lParam);
    bool reached = t_reachedDefault;
    t_reachedDefault = saved;
    return reached;
}

// Parent and id are copied under the lock and the message is delivered after its release, so the
// parent's procedure can use the model. A top-level or unknown window sends nothing.
void notifyParent(Hwnd control, uint32_t code) {
    Hwnd parent;
    int id = 0;
    {
        Model& m = Model::get();
        std::lock_guard lock(m.mutex);
        WindowState* w = m.find(control);
        if (!w || !w->parent)
            return;
        parent = w->parent;
        id = w->id;
    }
    deliver(parent, WM_COMMAND, makeWParam(static_cast<uint32_t>(id), code), toLParam(control));
}

// ---- timers -------------------------------------------------------------------------------

void Backend::applyTimer(Hwnd h, uintptr_t id) {
    // The model's entry is the wanted state and the Qt timer is made to match: no entry removes
    // it, otherwise it is created or restarted.
    std::optional<std::pair<uint32_t, uint64_t>> entry;
    {
        Model& m = Model::get();
        std::lock_guard lock(m.mutex);
        if (WindowState* w = m.find(h))
            if (auto it = w->timers.find(id); it != w->timers.end())
                entry = it->second;
    }
    auto key = std::make_pair(h.value, id);
    auto it = timers_.find(key);
    if (!entry) {
        if (it != timers_.end()) {
            it->second->stop();
            // Deferred deletion, because a WM_TIMER handler may remove its own timer while that
            // timer's timeout signal is still being emitted.
            it->second->deleteLater();
            timers_.erase(it);
        }
        return;
    }
    QTimer* timer;
    if (it == timers_.end()) {
        timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, this, [h, id] {
            // The model may have dropped the timer before the Qt one is stopped, so a late timeout
            // is discarded here.
            bool alive = read(h, false, [id](WindowState& w) { return w.timers.count(id) > 0; });
            if (alive)
                deliver(h, WM_TIMER, id, 0);
        });
        timers_.emplace(key, timer);
    } else {
        timer = it->second;
    }
    // Starting a timer that is already running restarts it with the new interval.
    timer->start(static_cast<int>(entry->first));
}

void Backend::dropTimers(Hwnd h) {
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->first.first == h.value) {
            it->second->stop();
            it->second->deleteLater();
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- painting -----------------------------------------------------------------------------

void Backend::schedulePaint(Hwnd h) {
    // Low priority: like WM_PAINT, painting waits until the queued messages are handled.
    post([this, h] { paintNow(h); }, Qt::LowEventPriority);
}

void Backend::paintNow(Hwnd h) {
    bool due = false;
    mutate(h, 0, [&](WindowState& w) {
        w.paintQueued = false;
        due = !w.invalid.empty();
    });
    // A window whose widget is not a SurfaceWidget gets no WM_PAINT, and its invalid area stays as
    // it is.
    if (!due || !surfaceOf(h))
        return;
    deliver(h, WM_PAINT, 0, 0);
    // A procedure that painted nothing still leaves the window valid, as BeginPaint would.
    mutate(h, 0, [](WindowState& w) {
        w.invalid = Rect{};
        w.invalidErase = false;
    });
}

// Null both for a missing widget and for one without a surface; the caller shares ownership of the
// image.
std::shared_ptr<QImage> Backend::surfaceOf(Hwnd h) const {
    if (auto* s = dynamic_cast<SurfaceWidget*>(widget(h)))
        return s->surface();
    return nullptr;
}

void Backend::surfaceChanged(Hwnd h, const QRect& rect) {
    if (QWidget* w = widget(h))
        w->update(rect);
}

// ---- loops --------------------------------------------------------------------------------

void Backend::exitDialogLoop(Hwnd dialog) {
    // Only asks the loop to end; the entry stays in the map until unregisterLoop.
    if (auto it = dialogLoops_.find(dialog.value); it != dialogLoops_.end())
        it->second->exit(0);
}

void Backend::exitAllLoops() {
    for (auto& [h, loop] : dialogLoops_)
        loop->exit(0);
    for (QEventLoop* loop : mainLoops)
        loop->exit(0);
}

} // namespace pm::ui::detail
