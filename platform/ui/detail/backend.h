// The Qt side of the window layer (internal; only the layer's .cpp files include it).
//
// The backend lives on the user-interface thread. It owns one widget per window, renders the
// model into the widgets, turns widget signals and input events into messages, runs timers
// and loops, and carries calls from worker threads over as posted events.
#pragma once

#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <unordered_map>

#include "platform/ui/detail/model.h"

class QTimer;
class QToolButton;

namespace pm::ui::detail {

// The pixels of a picture as the layer hands them out (0xAARRGGBB, rows top-down).
PixelBuffer toPixelBuffer(QImage image);

class Backend;

// A window of a registered class, a dialog, or a plain top-level window: its picture is
// kept in a surface that WM_PAINT draws into.
class SurfaceWidget : public QWidget {
  public:
    SurfaceWidget(QWidget* parent, Hwnd handle, bool dialog, Qt::WindowFlags flags);
    Hwnd handle() const { return handle_; }
    bool isDialog() const { return dialog_; }
    std::shared_ptr<QImage> surface() const { return surface_; }
    void resizeSurface(const QSize& size);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

  private:
    bool inputBlocked() const;
    Hwnd handle_;
    bool dialog_;
    std::shared_ptr<QImage> surface_;
};

// The up-down control: two arrow buttons stacked (or side by side with UDS_HORZ).
class UpDownWidget : public QWidget {
  public:
    UpDownWidget(QWidget* parent, Hwnd handle, bool horizontal);
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QToolButton* up_;
    QToolButton* down_;
    bool horizontal_;
};

class Backend : public QObject {
  public:
    static Backend* instance();
    static void start();
    static void stop();

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Runs `fn` on the user-interface thread: now when called there, else queued.
    void run(std::function<void()> fn, int priority = Qt::NormalEventPriority);
    void post(std::function<void()> fn, int priority = Qt::NormalEventPriority);

    // widgets
    void createWidget(Hwnd h);
    void destroyWidget(Hwnd h);
    QWidget* widget(Hwnd h) const;
    static Hwnd handleOf(const QObject* object);
    void flushRender();
    bool rendering() const { return rendering_ > 0; }

    // timers
    void applyTimer(Hwnd h, uintptr_t id);
    void dropTimers(Hwnd h);

    // painting
    void schedulePaint(Hwnd h);
    void paintNow(Hwnd h);
    std::shared_ptr<QImage> surfaceOf(Hwnd h) const;
    void surfaceChanged(Hwnd h, const QRect& rect);

    // loops
    void registerLoop(Hwnd dialog, QEventLoop* loop) { dialogLoops_[dialog.value] = loop; }
    void unregisterLoop(Hwnd dialog) { dialogLoops_.erase(dialog.value); }
    void exitDialogLoop(Hwnd dialog);
    void exitAllLoops();
    std::vector<QEventLoop*> mainLoops;

    // input arriving from widgets
    void mouseInput(Hwnd h, uint32_t message, QPointF position, Qt::MouseButtons buttons,
                    Qt::KeyboardModifiers modifiers);
    void dialogKey(Hwnd dialog, int key, bool& handled);

    std::atomic<bool> renderQueued{false};

  private:
    Backend();
    void render(Hwnd h, uint32_t bits);
    void wire(Hwnd h, QWidget* w, Kind kind, uint32_t style);

    std::unordered_map<uint32_t, QPointer<QWidget>> widgets_;
    std::map<std::pair<uint32_t, uintptr_t>, QTimer*> timers_;
    std::unordered_map<uint32_t, QEventLoop*> dialogLoops_;
    int rendering_ = 0;
};

// Creates the model entry and the widget of a window (user-interface thread), without
// WM_CREATE; a dialog gets the dialog manager as its procedure and `dlgProc` under it.
Hwnd createWindowOfKind(std::string_view className, std::string_view text, uint32_t style,
                        uint32_t exStyle, const Rect& rect, Hwnd parent, int id,
                        std::shared_ptr<const DlgProc> dlgProc);
void upDownStep(Hwnd upDown, int delta);
// A copy of a window's state (found tells whether it exists), and the Qt frame it asks for.
WindowState snapshot(Hwnd h, bool& found);
Qt::WindowFlags windowFlagsFor(const WindowState& state);

// Calls the window procedure (user-interface thread).
LRESULT deliver(Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam);
// WM_COMMAND from a control to its parent.
void notifyParent(Hwnd control, uint32_t code);
// The procedure every control starts with: marks that the message reached the default.
LRESULT controlDefaultProc(Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam);
// Asks the control's procedure chain about a message and tells whether it reached the
// default handling (so the widget may act on it).
bool passesToDefault(Hwnd control, uint32_t message, WPARAM wParam, LPARAM lParam);

// Runs `fn` on the user-interface thread and waits for its result there; `fallback` when the
// layer is not running.
template <class R> R callOnUi(std::function<R()> fn, R fallback);

QImage imageFor(const ImageRef& image, QSize want = {});
QPixmap pixmapFor(const ImageRef& image, QSize want);
QIcon iconFor(const ImageRef& image);
Qt::CursorShape qtCursor(Cursor cursor);
QFont qtFont(const Font& font, const QFont& base);
Kind kindOf(std::string_view className);
bool onUiThread();

template <class R> R callOnUi(std::function<R()> fn, R fallback) {
    if (onUiThread())
        return fn();
    Backend* b = Backend::instance();
    if (!b)
        return fallback;
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> future = promise->get_future();
    b->post([fn = std::move(fn), promise] { promise->set_value(fn()); });
    try {
        return future.get();
    } catch (const std::future_error&) { // the layer shut down before it ran
        return fallback;
    }
}

} // namespace pm::ui::detail
