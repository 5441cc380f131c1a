// Drawing on windows and memory bitmaps.
//
// Windows of registered classes and dialogs keep their picture in a surface: WM_PAINT draws
// into it (beginPaint .. endPaint, limited to the invalid part), and windowCanvas() draws
// into it at any time on the user-interface thread, as the crop frame's marching ants and
// rubber band do; the screen shows the surface. The raster operations Xor and Not make a
// drawing that a second identical drawing erases.
#pragma once

#include <memory>
#include <string_view>

#include "pagemint/abi/image.h"
#include "platform/ui/types.h"

namespace pm::ui {

enum class RasterOp : uint8_t {
    Copy, // the colour replaces the pixel
    Xor,  // pixel ^= colour
    Not,  // pixel = ~pixel, whatever the colour
};

enum : uint32_t { DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_WORDBREAK = 16 };

class Bitmap;

class Canvas {
  public:
    Canvas();
    ~Canvas();
    Canvas(Canvas&& other) noexcept;
    Canvas& operator=(Canvas&& other) noexcept;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    explicit operator bool() const;
    Size size() const;

    // Limits drawing to a rectangle (intersected with the paint area of beginPaint).
    void setClip(const Rect& rect);
    void clearClip();

    void fillRect(const Rect& rect, Rgb colour);
    // Tiles a bitmap or icon over the rectangle, the tiles aligned to `origin`.
    void fillPattern(const Rect& rect, const ImageRef& tile, Point origin = {});
    // Stretches an image record (or the part `source` of it, in its top-down pixels) onto
    // `target`. The rows are read where they are; nothing is copied first. `smooth` filters
    // like a halftone stretch, otherwise pixels are repeated.
    void drawImage(const Rect& target, const PmImage* image, const Rect* source = nullptr,
                   bool smooth = true);
    void drawPixels(const Rect& target, const PixelBuffer& pixels, bool smooth = true);
    // Copies a memory bitmap (or its part `source`) 1:1 with its top-left at `at`.
    void drawBitmap(const Bitmap& bitmap, Point at, const Rect* source = nullptr);
    void drawBitmapScaled(const Bitmap& bitmap, const Rect& target, bool smooth = true);
    void drawIcon(const Rect& target, const ImageRef& icon);
    void setPixel(int x, int y, Rgb colour);
    Rgb pixel(int x, int y) const; // 0 outside, and on a canvas that paints a screen widget
    void drawLine(Point from, Point to, Rgb colour, RasterOp op = RasterOp::Copy, int width = 1);
    // The one-pixel (or `width`) outline just inside the rectangle.
    void frameRect(const Rect& rect, Rgb colour, RasterOp op = RasterOp::Copy, int width = 1);
    void drawText(const Rect& rect, std::string_view text, Rgb colour, uint32_t format = DT_LEFT,
                  const Font* font = nullptr);

    struct Impl;
    explicit Canvas(std::unique_ptr<Impl> impl);
    Impl* impl() const { return impl_.get(); }

  private:
    std::unique_ptr<Impl> impl_;
};

// A picture in memory of a fixed size (a "compatible bitmap"), 32 bits a pixel.
class Bitmap {
  public:
    Bitmap();
    Bitmap(int width, int height, Rgb fill = 0xFFFFFF);
    ~Bitmap();
    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(Bitmap&& other) noexcept;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    explicit operator bool() const;
    Size size() const;
    Canvas canvas(); // draw into the bitmap; one canvas at a time
    PixelBuffer pixels() const;

    struct Impl;
    Impl* impl() const { return impl_.get(); }

  private:
    std::unique_ptr<Impl> impl_;
};

struct PaintInfo {
    Rect paint;         // the invalid part being painted
    bool erase = false; // the background was to be erased (done already unless WM_ERASEBKGND
                        // answered non-zero)
};

// Inside WM_PAINT: a canvas on the window's surface limited to the invalid part. When the
// window asked for erasing, WM_ERASEBKGND is sent first (wParam: the Canvas*), and when that
// answers 0 the class background fills the part. endPaint (or the canvas going out of
// scope, or the end of WM_PAINT) shows the result.
Canvas beginPaint(Hwnd window, PaintInfo* info = nullptr);
void endPaint(Hwnd window, Canvas& canvas);
// A canvas on the whole surface for drawing outside WM_PAINT; shown when it is destroyed.
Canvas windowCanvas(Hwnd window);

} // namespace pm::ui
