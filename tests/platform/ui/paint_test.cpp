// Windows of registered classes, as the preview window uses them: mouse messages, cursors and
// confinement, painting on the surface, raster operations that undo themselves, and image
// records drawn from their rows.
#include "ui_fixture.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/ui/canvas.h"

namespace pm::ui::test {
namespace {

// Each test opens a window of its own class, drives it with synthetic mouse events or canvas
// calls, and then reads pixels or recorded messages back. Window procedures are lambdas that write
// into locals of the test. Those locals stand before the DestroyAllOnExit guard, so they outlive
// the windows it closes. A canvas opened outside WM_PAINT lives in a block of its own, which ends
// before the surface is read.
class Paint : public UiTest {};

// An image record in one allocation, laid out like the image library's.
struct Record {
    // Owns the header and the rows behind it. The image's header pointer leads into this buffer,
    // so it must not be resized after the constructor.
    std::vector<uint8_t> storage;
    PmImage image{};
    Record(int32_t type, int32_t w, int32_t h) {
        // The stride that sizes the allocation is also stored in the header, so both agree on the
        // distance from row to row.
        int32_t stride = pm_image_stride(type, w);
        // Zero filling gives a defined value to pixels a test leaves unset. The casts to size_t
        // keep the product out of 32-bit arithmetic.
        storage.assign(sizeof(PmImageHeader) + size_t(stride) * size_t(h), 0);
        auto* hd = reinterpret_cast<PmImageHeader*>(storage.data());
        hd->type = type;
        hd->width = w;
        hd->stride = stride;
        hd->height = h;
        hd->xdpi = hd->ydpi = 75;
        // A plain grey ramp: entry i is grey i, so a stored value of 50 must come out as 0x323232.
        for (int i = 0; i < 256; ++i)
            hd->palette[i][0] = hd->palette[i][1] = hd->palette[i][2] = uint8_t(i);
        // Without this step entry 1 would keep its ramp value, 0x010101, and look black.
        if (type == PM_IMAGE_BW) { // 0 black, 1 white
            hd->palette[1][0] = hd->palette[1][1] = hd->palette[1][2] = 255;
        }
        image.header = hd;
    }
    // Row 0 is the top of the picture whatever the order in memory, so tests never work out the
    // flipped offset themselves.
    uint8_t* row(int32_t topDown) { return pm_image_row(&image, topDown); }
};

// Rows follow each other without padding: in a buffer 200 wide, (15, 15) is element 15 * 200 + 15
// = 3015. The mask drops the top byte so that colours compare by their 24 bits. The caller must
// stay inside the buffer.
Rgb at(const PixelBuffer& p, int x, int y) {
    return p.pixels[size_t(y) * size_t(p.width) + size_t(x)] & 0xFFFFFF;
}

// Whole logs are compared with ==, which checks the order and number of messages as well as their
// positions.
struct Mouse {
    uint32_t message;
    int x, y;
    bool operator==(const Mouse&) const = default;
};

// The popup has no border, so its client area is the full 200 by 150, with its origin at screen
// (100, 100). The pump delivers messages left over from creation before the test acts.
Hwnd canvasWindow(const std::string& name, uint32_t classStyle, WndProc inner,
                  ImageRef pattern = {}) {
    // A class of this name left from an earlier test would still hold that test's procedure, with
    // captures that are gone.
    unregisterClass(name);
    WindowClass wc = windowClass(
        name,
        [inner](Hwnd h, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
            // A result other than 0 means handled and ends here. With 0 the message goes on to the
            // default procedure, so a recorder that returns 0 only listens in. An empty function
            // leaves everything to the default.
            if (inner)
                if (LRESULT r = inner(h, m, w, l))
                    return r;
            return defWindowProc(h, m, w, l);
        },
        classStyle);
    wc.backgroundPattern = pattern;
    wc.background = 0xFFFFFF;
    EXPECT_TRUE(registerClass(wc));
    Hwnd h = createWindow(name, "", WS_POPUP | WS_VISIBLE, Rect::fromSize(100, 100, 200, 150));
    pumpMessages();
    return h;
}

TEST_F(Paint, MouseMessagesCarryPositionsAndDoubleClicksNeedTheClassStyle) {
    std::vector<Mouse> withStyle, without;
    int setCursorAsked = 0;
    DestroyAllOnExit guard;
    // The inner lambda captures the log through a reference parameter, which binds to the vector
    // itself. It therefore stays valid after logger has returned.
    auto logger = [&](std::vector<Mouse>& log) {
        return [&log, &setCursorAsked](Hwnd, uint32_t m, WPARAM, LPARAM l) -> LRESULT {
            if (m == WM_SETCURSOR)
                ++setCursorAsked;
            // The move, left button and right button messages have consecutive numbers, so one
            // range test catches them and leaves WM_SETCURSOR out of the log.
            if (m >= WM_MOUSEMOVE && m <= WM_RBUTTONDBLCLK)
                log.push_back({m, pointParamX(l), pointParamY(l)});
            return 0;
        };
    };
    Hwnd a = canvasWindow("TestDbl", CS_DBLCLKS, logger(withStyle));
    Hwnd b = canvasWindow("TestNoDbl", 0, logger(without));
    // Both windows get the same six events. The double click lands one pixel away from the first
    // press, at (31, 41), so the two can be told apart in the log.
    for (Hwnd h : {a, b}) {
        testing::mouse(h, WM_MOUSEMOVE, {10, 20});
        testing::mouse(h, WM_LBUTTONDOWN, {30, 40});
        testing::mouse(h, WM_LBUTTONUP, {30, 40});
        testing::mouse(h, WM_LBUTTONDBLCLK, {31, 41});
        testing::mouse(h, WM_LBUTTONUP, {31, 41});
        testing::mouse(h, WM_RBUTTONDOWN, {5, 6});
    }
    EXPECT_EQ(withStyle, (std::vector<Mouse>{{WM_MOUSEMOVE, 10, 20},
                                             {WM_LBUTTONDOWN, 30, 40},
                                             {WM_LBUTTONUP, 30, 40},
                                             {WM_LBUTTONDBLCLK, 31, 41},
                                             {WM_LBUTTONUP, 31, 41},
                                             {WM_RBUTTONDOWN, 5, 6}}));
    // The fourth event was sent as WM_LBUTTONDBLCLK and must arrive as a plain press where the
    // class lacks CS_DBLCLKS.
    EXPECT_EQ(without[3], (Mouse{WM_LBUTTONDOWN, 31, 41}));
    // The counter is shared by both windows: one move each gives 2, and the button events add
    // nothing.
    EXPECT_EQ(setCursorAsked, 2) << "before each move";
}

// The preview window sets its own cursor on each move and confines the pointer while dragging.
TEST_F(Paint, CursorShapesAndConfinementAreKept) {
    std::vector<Mouse> moves;
    DestroyAllOnExit guard;
    Hwnd h = canvasWindow("TestCursor", 0, [&](Hwnd, uint32_t m, WPARAM, LPARAM l) -> LRESULT {
        if (m == WM_SETCURSOR)
            return 1; // handled: the window sets cursors itself
        if (m == WM_MOUSEMOVE) {
            moves.push_back({m, pointParamX(l), pointParamY(l)});
            // The border at 50 lets two moves tell the shapes apart: x 10 gives SizeWE and x 80
            // gives SizeAll.
            setCursor(pointParamX(l) < 50 ? Cursor::SizeWE : Cursor::SizeAll);
        }
        return 0;
    });
    testing::mouse(h, WM_MOUSEMOVE, {10, 10});
    EXPECT_EQ(currentCursor(), Cursor::SizeWE);
    testing::mouse(h, WM_MOUSEMOVE, {80, 10});
    EXPECT_EQ(currentCursor(), Cursor::SizeAll);
    // setCursor returns the shape it replaces, here the one the window procedure set during the
    // last move.
    Cursor before = setCursor(Cursor::Cross);
    EXPECT_EQ(before, Cursor::SizeAll);
    // confine to client (20, 30) .. (60, 70)
    Point topLeft = clientToScreen(h, {20, 30});
    // The clip is in screen coordinates, while the mouse helper and the log use client ones, hence
    // the conversion above.
    Rect clip = Rect::fromSize(topLeft.x, topLeft.y, 40, 40);
    ASSERT_TRUE(clipCursor(&clip));
    EXPECT_EQ(cursorClip(), clip);
    EXPECT_EQ(setCapture(h), Hwnd{});
    EXPECT_EQ(captureWindow(), h);
    // Drops the two earlier moves so that the comparison below sees the confined ones alone.
    moves.clear();
    // Each axis is limited separately, and right and bottom are exclusive. So (150, 5) becomes
    // (59, 30), (0, 100) becomes (20, 69), and (25, 35) lies inside and stays as it is.
    testing::mouse(h, WM_MOUSEMOVE, {150, 5});
    testing::mouse(h, WM_MOUSEMOVE, {0, 100});
    testing::mouse(h, WM_MOUSEMOVE, {25, 35});
    EXPECT_EQ(moves, (std::vector<Mouse>{
                         {WM_MOUSEMOVE, 59, 30}, {WM_MOUSEMOVE, 20, 69}, {WM_MOUSEMOVE, 25, 35}}));
    clipCursor(nullptr);
    releaseCapture();
    EXPECT_FALSE(cursorClip());
    EXPECT_EQ(captureWindow(), Hwnd{});
    // The same point that was pulled to (59, 30) before now arrives unchanged, which proves the
    // clip is lifted.
    testing::mouse(h, WM_MOUSEMOVE, {150, 5});
    EXPECT_EQ(moves.back(), (Mouse{WM_MOUSEMOVE, 150, 5}));
}

TEST_F(Paint, PaintingCoversTheInvalidPartOnTopOfTheClassBackground) {
    // While this is false the window procedure draws nothing, so the first picture holds the class
    // background alone.
    bool paintRed = false;
    int paints = 0;
    DestroyAllOnExit guard;
    Hwnd h = canvasWindow(
        "TestPaint", 0,
        [&](Hwnd w, uint32_t m, WPARAM, LPARAM) -> LRESULT {
            if (m != WM_PAINT)
                return 0;
            ++paints;
            PaintInfo info;
            Canvas c = beginPaint(w, &info);
            if (paintRed)
                c.fillRect(Rect{0, 0, 200, 150}, 0xFF0000); // limited to the invalid part
            endPaint(w, c);
            // A result of 1 keeps the default procedure from handling the same WM_PAINT again.
            return 1;
        },
        ImageRef::bitmap(162));
    PixelBuffer first = testing::surfacePixels(h);
    ASSERT_EQ(first.width, 200);
    const Rgb dark = 0x3C4046, light = 0x45494F; // the tile of bitmap 162
    // Either tone may fall on the corner. The next check then asks for a different one four pixels
    // to the right.
    EXPECT_TRUE(at(first, 0, 0) == dark || at(first, 0, 0) == light) << std::hex << at(first, 0, 0);
    EXPECT_NE(at(first, 0, 0), at(first, 4, 0)) << "a pattern, not a flat colour";
    paintRed = true;
    // Covers x and y from 10 to 29: (15, 15) lies inside, (9, 15) is one pixel too far left, and
    // (50, 50) is well away.
    Rect part = Rect::fromSize(10, 10, 20, 20);
    int before = paints;
    invalidateRect(h, &part, false);
    std::atomic<bool> updated{false};
    std::thread worker([&] { // the preview thread repaints like this; it waits for the paint
        EXPECT_TRUE(updateWindow(h));
        EXPECT_GT(paints, before);
        updated = true;
    });
    // The paint runs on this thread, so it has to pump while the worker waits. Joining first would
    // leave both waiting for each other.
    pumpMessagesUntil([&] { return updated.load(); }, 5000);
    worker.join();
    PixelBuffer after = testing::surfacePixels(h);
    EXPECT_EQ(at(after, 15, 15), 0xFF0000u);
    EXPECT_EQ(at(after, 9, 15), at(first, 9, 15)) << "outside the invalid part";
    EXPECT_EQ(at(after, 50, 50), at(first, 50, 50));
    PixelBuffer shot = testing::grab(h);
    EXPECT_EQ(at(shot, 15, 15), 0xFF0000u) << "the screen shows the surface";
}

TEST_F(Paint, RasterOperationsDrawnTwiceLeaveNoTrace) {
    Hwnd h = canvasWindow("TestRubber", 0, nullptr);
    {
        Canvas c = windowCanvas(h);
        c.fillRect(Rect{0, 0, 200, 150}, 0xFFFFFF);
        // The square gives the frame a second colour to cross, so inversion is tested on more than
        // white.
        c.fillRect(Rect::fromSize(40, 40, 60, 60), 0x123456);
    }
    PixelBuffer clean = testing::surfacePixels(h);
    // Left, top, right, bottom, with the last two exclusive: the frame's outermost pixels are at x
    // 119 and y 89.
    Rect band{20, 30, 120, 90};
    {
        Canvas c = windowCanvas(h);
        // Not ignores the colour passed in: white turns black, not 0x00FF00. A corner drawn by two
        // edges would be inverted twice and be white again.
        c.frameRect(band, 0xFF00FF, RasterOp::Not);
        EXPECT_EQ(c.pixel(20, 30), 0x000000u) << "a corner is inverted once";
        EXPECT_EQ(c.pixel(119, 89), 0x000000u);
        EXPECT_EQ(c.pixel(119, 60), 0x000000u);
        EXPECT_EQ(c.pixel(120, 60), 0xFFFFFFu) << "right is exclusive";
        // No digit borrows in this subtraction, so it equals inverting every bit: 0x123456 becomes
        // 0xEDCBA9.
        EXPECT_EQ(c.pixel(40, 89), 0xFFFFFFu - 0x123456u) << "the bottom edge over the square";
        EXPECT_EQ(c.pixel(50, 50), 0x123456u) << "inside the frame, untouched";
    }
    {
        Canvas c = windowCanvas(h);
        // This second Not takes back the one from the block above. The Xor then starts from white,
        // and 0xFFFFFF ^ 0xFF00FF gives 0x00FF00 until it is repeated.
        c.frameRect(band, 0xFF00FF, RasterOp::Not);
        c.frameRect(band, 0xFF00FF, RasterOp::Xor);
        EXPECT_EQ(c.pixel(20, 30), 0x00FF00u);
        c.frameRect(band, 0xFF00FF, RasterOp::Xor);
        c.drawLine({0, 0}, {199, 149}, 0x0F0F0F, RasterOp::Xor);
        c.drawLine({0, 0}, {199, 149}, 0x0F0F0F, RasterOp::Xor);
    }
    // Compares the whole surface, so a stray pixel anywhere fails the test, not just one at the
    // points sampled above.
    EXPECT_EQ(testing::surfacePixels(h).pixels, clean.pixels);
    destroyWindow(h);
    EXPECT_FALSE(windowCanvas(h)) << "no window, no canvas";
}

// The preview draws image records where they lie, bottom row first in memory.
TEST_F(Paint, ImageRecordsAreDrawnTheRightWayUpInEveryType) {
    Hwnd h = canvasWindow("TestImage", 0, nullptr);
    Record colour(PM_IMAGE_COLOUR, 3, 2);
    // Six different colours, so a flipped row, a mirrored column or swapped channels would each
    // show.
    const Rgb top[3] = {0xFF0000, 0x00FF00, 0x0000FF}, bottom[3] = {0xFFFFFF, 0x000000, 0x808080};
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y) {
            Rgb c = y == 0 ? top[x] : bottom[x];
            // Three bytes per pixel with blue first: 0xFF0000 is stored as 0, 0, 255.
            uint8_t* p = colour.row(y) + 3 * x;
            p[0] = c & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = (c >> 16) & 0xFF;
        }
    Record grey(PM_IMAGE_GREY, 2, 2);
    grey.row(0)[0] = 0;
    grey.row(0)[1] = 50;
    grey.row(1)[0] = 200;
    grey.row(1)[1] = 255;
    Record bw(PM_IMAGE_BW, 8, 1);
    // In bits this is 1011 0000, and the highest bit is the leftmost pixel.
    bw.row(0)[0] = 0xB0; // white black white white, then black
    {
        Canvas c = windowCanvas(h);
        // This grey occurs in none of the pictures, so an untouched pixel can be recognised.
        c.fillRect(Rect{0, 0, 200, 150}, 0x777777);
        c.drawImage(Rect{0, 0, 3, 2}, &colour.image, nullptr, false);
        c.drawImage(Rect{10, 0, 16, 4}, &colour.image, nullptr, false); // scaled by 2 and 2
        // Source coordinates count from the top row: columns 1 and 2 of row 0, so green lands at x
        // 20 and blue at x 21.
        Rect source{1, 0, 3, 1};
        c.drawImage(Rect{20, 0, 22, 1}, &colour.image, &source, false);
        c.drawImage(Rect{30, 0, 32, 2}, &grey.image, nullptr, false);
        c.drawImage(Rect{40, 0, 48, 1}, &bw.image, nullptr, false);
        PmImage broken{};
        c.drawImage(Rect{60, 0, 70, 10}, &broken, nullptr, false); // no header: nothing
    }
    PixelBuffer p = testing::surfacePixels(h);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(at(p, x, 0), top[x]) << x;
        EXPECT_EQ(at(p, x, 1), bottom[x]) << x;
        // Source column x fills 10 + 2x and 11 + 2x. The two checks sample different corners of
        // the doubled blocks, so filling only the first pixel of each would fail.
        EXPECT_EQ(at(p, 10 + 2 * x + 1, 1), top[x]);
        EXPECT_EQ(at(p, 10 + 2 * x, 3), bottom[x]);
    }
    EXPECT_EQ(at(p, 20, 0), top[1]);
    EXPECT_EQ(at(p, 21, 0), top[2]);
    EXPECT_EQ(at(p, 30, 0), 0x000000u);
    EXPECT_EQ(at(p, 31, 0), 0x323232u);
    EXPECT_EQ(at(p, 30, 1), 0xC8C8C8u);
    const Rgb bits[8] = {0xFFFFFF, 0, 0xFFFFFF, 0xFFFFFF, 0, 0, 0, 0};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(at(p, 40 + x, 0), bits[x]) << x;
    EXPECT_EQ(at(p, 65, 5), 0x777777u);
    // a control's picture made from a record is a copy the right way up
    ImageRef copy = imageFromRecord(&colour.image);
    ASSERT_EQ(copy.kind, ImageRef::Kind::Pixels);
    EXPECT_EQ(at(*copy.pixels, 0, 0), top[0]);
    EXPECT_EQ(at(*copy.pixels, 2, 1), bottom[2]);
    EXPECT_EQ(at(*imageFromRecord(&bw.image).pixels, 1, 0), 0u);
    EXPECT_EQ(at(*imageFromRecord(&grey.image).pixels, 1, 0), 0x323232u);
    EXPECT_FALSE(imageFromRecord(nullptr));
}

// The preview window stops its animation while disabled and takes no mouse input.
TEST_F(Paint, EnablingTellsTheWindowAndADisabledWindowIgnoresTheMouse) {
    std::vector<WPARAM> enables;
    int clicks = 0;
    DestroyAllOnExit guard;
    Hwnd h = canvasWindow("TestEnable", 0, [&](Hwnd, uint32_t m, WPARAM w, LPARAM) -> LRESULT {
        if (m == WM_ENABLE)
            enables.push_back(w);
        if (m == WM_LBUTTONDOWN)
            ++clicks;
        return 0;
    });
    // The return value says whether the window was disabled before the call, not whether the call
    // worked.
    EXPECT_FALSE(enableWindow(h, false)) << "was enabled";
    EXPECT_TRUE(enableWindow(h, false)) << "was disabled; no second WM_ENABLE";
    testing::mouse(h, WM_LBUTTONDOWN, {5, 5});
    testing::mouse(h, WM_LBUTTONUP, {5, 5});
    EXPECT_EQ(clicks, 0);
    // This thread joins without pumping, so enableWindow must not wait for the message loop here.
    // The pump afterwards delivers whatever is still queued.
    std::thread([&] { enableWindow(h, true); }).join();
    pumpMessages();
    // Three calls but two messages, because the second call changed nothing.
    EXPECT_EQ(enables, (std::vector<WPARAM>{0, 1}));
    testing::mouse(h, WM_LBUTTONDOWN, {5, 5});
    EXPECT_EQ(clicks, 1);
}

TEST_F(Paint, MemoryBitmapsCopyOneToOneAndAntsGoPixelByPixel) {
    Hwnd h = canvasWindow("TestBitmap", 0, nullptr);
    Bitmap bitmap(10, 10, 0x0000FF);
    ASSERT_TRUE(bitmap);
    {
        Canvas c = bitmap.canvas();
        c.setPixel(3, 4, 0xFF0000);
        c.setPixel(30, 40, 0xFF0000); // outside: ignored
    }
    EXPECT_EQ(at(bitmap.pixels(), 3, 4), 0xFF0000u);
    {
        Canvas c = windowCanvas(h);
        c.fillRect(Rect{0, 0, 200, 150}, 0xFFFFFF);
        // Bitmap pixel (3, 4) lands on (8, 9). The copy covers 5 to 14 on both axes, so (15, 15)
        // is the first diagonal pixel outside.
        c.drawBitmap(bitmap, {5, 5});
        // marching ants: runs of four, white then black, around (60,60)-(100,80)
        int phase = 3;
        bool black = true;
        auto ant = [&](int x, int y) {
            c.setPixel(x, y, black ? 0x000000 : 0xFFFFFF);
            // The pixel is drawn before the count goes down, so each colour lasts while phase runs
            // 3, 2, 1, 0. Starting with black, x 60 to 63 are black and 64 to 67 white.
            if (--phase < 0) {
                phase = 3;
                black = !black;
            }
        };
        // The count carries over from one edge to the next. The top takes 40 pixels, ten full
        // runs, so the right edge starts with black and repaints the shared corner (99, 60).
        for (int x = 60; x < 100; ++x)
            ant(x, 60);
        for (int y = 60; y < 80; ++y)
            ant(99, y);
    }
    PixelBuffer p = testing::surfacePixels(h);
    EXPECT_EQ(at(p, 8, 9), 0xFF0000u);
    EXPECT_EQ(at(p, 5, 5), 0x0000FFu);
    EXPECT_EQ(at(p, 15, 15), 0xFFFFFFu);
    for (int x = 60; x < 68; ++x)
        EXPECT_EQ(at(p, x, 60), x < 64 ? 0x000000u : 0xFFFFFFu) << x;
    // One empty side makes the whole bitmap empty: the size is 0 by 0, not 0 by 5.
    EXPECT_EQ(Bitmap(0, 5).size(), (Size{0, 0}));
    std::string file = outputPath("canvas_window.png");
    ASSERT_TRUE(testing::saveScreenshot(h, file));
    EXPECT_GT(std::filesystem::file_size(file), 100u);
}

} // namespace
} // namespace pm::ui::test
