// The preview window's geometry without a window: fitting the glass, the frame in pixels and
// in thousandths of an inch, the zones under the mouse, the end of a drag, the ants.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "scanrun/window/preview_window_internal.h"

using namespace pm::scanrun::preview;
using pm::ui::Cursor;
using pm::ui::Point;
using pm::ui::Rect;

TEST(PreviewRules, TheGlassFillsTheAreaAtTheScaleOfItsTighterSide) {
    struct Case {
        Rect area;
        double width, height;
        double pixelsPerInch;
        Rect page;
    } cases[] = {
        {{0, 0, 340, 468}, 8.5, 11.7, 40.0, {0, 0, 340, 468}}, // both sides fit exactly
        {{0, 0, 464, 544}, 8.5, 11.7, 544 / 11.7, {0, 0, 395, 544}},
        {{0, 0, 464, 544}, 11.7, 8.5, 464 / 11.7, {0, 0, 464, 337}},
        {{0, 0, 400, 400}, 4.0, 4.0, 100.0, {0, 0, 400, 400}},
    };
    for (const Case& c : cases) {
        // Each side of the area gives a scale and the smaller one wins. For 464 x 544 and a page
        // of 8.5 x 11.7 inches that is 544 / 11.7 = 46.5 pixels an inch against 54.6, so the page
        // is 8.5 * 46.5 = 395 pixels wide after truncation and keeps its corner at the origin.
        const PageFit fit = FitPage(c.area, c.width, c.height);
        // The comparison allows only a few units in the last place, so the expected value must
        // divide by the same single-precision 2.54; the double constant differs by about one part
        // in 65 million and would fail.
        EXPECT_DOUBLE_EQ(fit.scale, c.pixelsPerInch / static_cast<double>(2.54f)) << c.width;
        EXPECT_EQ(fit.page, c.page) << c.width << " x " << c.height;
    }
    // The scale is pixels per centimetre, kept in double from the single-precision inch.
    EXPECT_NEAR(FitPage({0, 0, 340, 468}, 8.5, 11.7).scale, 40 / 2.54, 1e-6);
    // A page without width has no scale, and the result is an empty rectangle.
    EXPECT_EQ(FitPage({0, 0, 340, 468}, 0, 11.7).page, Rect{});
}

TEST(PreviewRules, CropValuesAndPixelsTruncateBothWays) {
    const double glass = FitPage({0, 0, 340, 468}, 8.5, 11.7).scale; // 40 pixels an inch
    const double window = FitPage({0, 0, 464, 544}, 8.5, 11.7).scale;
    struct Case {
        double scale;
        int32_t thousandths, pixels, back;
    } cases[] = {
        {glass, 0, 0, 0},          {glass, 1000, 40, 1000},     {glass, 4250, 170, 4250},
        {glass, 8500, 340, 8500},  {glass, 11700, 467, 11675},  {window, 1000, 46, 989},
        {window, 8500, 395, 8495}, {window, 11700, 544, 11700}, {window, 500, 23, 494},
    };
    for (const Case& c : cases) {
        // At the window scale 1000 thousandths are 46.49 pixels, cut to 46, and 46 pixels are
        // 989.3 thousandths, cut to 989. A value can therefore shrink on its way through pixels
        // and back. At 40 pixels an inch, 11700 lands just under 468 and becomes 467.
        EXPECT_EQ(CropToPixels(c.thousandths, c.scale), c.pixels) << c.thousandths;
        EXPECT_EQ(PixelsToCrop(c.pixels, c.scale), c.back) << c.pixels;
    }
    EXPECT_EQ(PixelsToCrop(100, 0), 0); // no page fitted yet
    EXPECT_EQ(MinimumFramePixels(glass), 20);
    // Half an inch is 23.2 pixels here and becomes 24, not 23: a frame of 23 pixels would read
    // back as 494 thousandths, less than half an inch, while 24 read back as 516.
    EXPECT_EQ(MinimumFramePixels(window), 24);
}

TEST(PreviewRules, TheZonesAreTriedInOrderAndTheFirstMatchWins) {
    const Rect frame{100, 100, 300, 400};
    const Rect page{0, 0, 395, 544};
    struct Case {
        Point at;
        DragMode mode;
        int edge;
        Cursor cursor;
    } cases[] = {
        {{100, 250}, DragMode::VerticalEdge, kLeft, Cursor::SizeWE},
        {{96, 106}, DragMode::VerticalEdge, kLeft, Cursor::SizeWE},
        {{304, 394}, DragMode::VerticalEdge, kRight, Cursor::SizeWE},
        {{200, 96}, DragMode::HorizontalEdge, kTop, Cursor::SizeNS},
        {{106, 404}, DragMode::HorizontalEdge, kBottom, Cursor::SizeNS},
        {{96, 96}, DragMode::Corner, kTopLeft, Cursor::SizeNWSE},
        {{105, 105}, DragMode::Corner, kTopLeft, Cursor::SizeNWSE},
        {{304, 404}, DragMode::Corner, kBottomRight, Cursor::SizeNWSE},
        {{95, 250}, DragMode::NewFrame, kNoEdge, Cursor::Cross}, // five pixels off the edge
        {{96, 404}, DragMode::Corner, kBottomLeft, Cursor::SizeNESW},
        {{304, 96}, DragMode::Corner, kTopRight, Cursor::SizeNESW},
        {{200, 250}, DragMode::Move, kNoEdge, Cursor::SizeAll},
        {{50, 50}, DragMode::NewFrame, kNoEdge, Cursor::Cross},
        {{420, 50}, DragMode::None, kNoEdge, Cursor::Arrow}, // beside the page
    };
    for (const Case& c : cases) {
        // An edge or corner reaches four pixels outward, so x 96 still hits the left side at 100
        // and x 95 does not. Along an edge the corners take the ends: y 105 belongs to the
        // top-left corner, y 106 to the left edge. Inside the frame is a move, elsewhere on the
        // page a new frame, and beyond the page nothing.
        const Hit hit = HitTest(frame, page, c.at);
        EXPECT_EQ(hit.mode, c.mode) << c.at.x << "," << c.at.y;
        EXPECT_EQ(hit.edge, c.edge) << c.at.x << "," << c.at.y;
        EXPECT_EQ(hit.cursor, c.cursor) << c.at.x << "," << c.at.y;
        // Hovering promises what a press would do, but a new frame only starts with a press.
        EXPECT_EQ(HoverCursor(frame, page, c.at),
                  c.mode == DragMode::NewFrame ? Cursor::Arrow : c.cursor);
    }
    // A frame narrower than the zones: the left edge wins over the right and over the corners.
    const Hit tiny = HitTest(Rect{100, 100, 106, 300}, page, Point{103, 200});
    // x 103 is three pixels from both sides, so both edges match and only the order of the tests
    // decides.
    EXPECT_EQ(tiny.edge, kLeft);
}

TEST(PreviewRules, ADragStartsAtThePressAndMovesOnlyItsEdges) {
    const Rect f{100, 100, 300, 400};
    struct Case {
        DragMode mode;
        int edge;
        Point at;
        Rect start; // the drag rectangle at the press
        Rect moved; // after a move of (+10, -20)
    } cases[] = {
        {DragMode::VerticalEdge, kLeft, {98, 200}, {98, 100, 300, 400}, {108, 100, 300, 400}},
        {DragMode::VerticalEdge, kRight, {302, 200}, {100, 100, 302, 400}, {100, 100, 312, 400}},
        {DragMode::HorizontalEdge, kTop, {200, 99}, {100, 100, 300, 400}, {100, 80, 300, 400}},
        {DragMode::HorizontalEdge, kBottom, {200, 401}, {100, 100, 300, 402}, {100, 100, 300, 382}},
        {DragMode::Corner, kTopLeft, {101, 101}, {101, 102, 300, 400}, {111, 82, 300, 400}},
        {DragMode::Corner, kBottomRight, {299, 399}, {100, 100, 299, 400}, {100, 100, 309, 380}},
        {DragMode::Corner, kBottomLeft, {101, 399}, {101, 100, 300, 400}, {111, 100, 300, 380}},
        {DragMode::Corner, kTopRight, {299, 101}, {100, 102, 299, 400}, {100, 82, 309, 400}},
        {DragMode::Move, kNoEdge, {200, 200}, f, {110, 80, 310, 380}},
        {DragMode::NewFrame, kNoEdge, {20, 30}, {20, 30, 20, 30}, {20, 30, 30, 10}},
    };
    for (const Case& c : cases) {
        // A dragged left or right edge takes the x of the press, a top or bottom edge its y plus
        // one: a press at y 401 starts the bottom at 402. A move keeps the frame as it is, and a
        // new frame starts as an empty rectangle at the press point.
        const Rect start = StartDragRect(f, Hit{c.mode, c.edge, Cursor::Arrow}, c.at);
        EXPECT_EQ(start, c.start) << static_cast<int>(c.mode) << "/" << c.edge;
        // For a new frame only the right and bottom follow the mouse, so moving up by 20 puts the
        // bottom at 10, above the top at 30. The rectangle may stay reversed during the drag;
        // EndDragFrame puts it in order.
        EXPECT_EQ(MoveDragRect(start, c.mode, c.edge, 10, -20), c.moved)
            << static_cast<int>(c.mode) << "/" << c.edge;
    }
}

TEST(PreviewRules, ADragEndsOrderedOnThePageAndAtLeastHalfAnInchBig) {
    const Rect page{0, 0, 395, 544};
    const double scale = FitPage({0, 0, 464, 544}, 8.5, 11.7).scale; // half an inch: 24 pixels
    const Rect f{100, 100, 300, 400};
    struct Case {
        const char* what;
        DragMode mode;
        Rect drag;
        Rect frame;
    } cases[] = {
        {"right edge past the left",
         DragMode::VerticalEdge,
         {100, 100, 40, 400},
         {40, 100, 100, 400}},
        {"bottom past the top", DragMode::HorizontalEdge, {100, 100, 300, 30}, {100, 30, 300, 100}},
        {"corner reversed both ways", DragMode::Corner, {100, 100, 20, 10}, {20, 10, 100, 100}},
        {"only the dragged edges count",
         DragMode::VerticalEdge,
         {120, 0, 250, 999},
         {120, 100, 250, 400}},
        {"too narrow grows right",
         DragMode::VerticalEdge,
         {100, 100, 110, 400},
         {100, 100, 124, 400}},
        {"too low grows down",
         DragMode::HorizontalEdge,
         {100, 200, 300, 205},
         {100, 200, 300, 224}},
        {"narrow at the page's right edge grows left",
         DragMode::NewFrame,
         {392, 50, 394, 55},
         {371, 50, 395, 74}},
        {"low at the page's bottom grows up",
         DragMode::NewFrame,
         {10, 540, 100, 543},
         {10, 520, 100, 544}},
        {"moved off the page is kept on it",
         DragMode::Move,
         {-30, -10, 500, 600},
         {0, 0, 395, 544}},
        {"a press beside the frame changes nothing", DragMode::None, {0, 0, 0, 0}, f},
    };
    // Edges that the mode does not drag come from the old frame, which is why 0 and 999 give way
    // to 100 and 400. Growth to 24 pixels turns round at the page's border: 392 + 24 would pass
    // 395, so the left edge goes back to 371.
    for (const Case& c : cases)
        EXPECT_EQ(EndDragFrame(f, c.drag, c.mode, page, scale), c.frame) << c.what;
}

TEST(PreviewRules, TheAntsMarchInRunsOfFourAroundTheFrame) {
    const Rect f{10, 20, 18, 25}; // 8 x 5: an outline of 22 pixels
    std::vector<Point> order;
    std::vector<uint32_t> colours;
    WalkAnts(f, 3, true, [&](int x, int y, uint32_t colour) {
        order.push_back({x, y});
        colours.push_back(colour);
    });
    // The walk makes 26 calls for 22 pixels, because each side runs its full length and each
    // corner is visited twice.
    ASSERT_EQ(order.size(), 2u * 8 + 2u * 5);
    // Clockwise from the top-left corner along the top edge.
    EXPECT_EQ(order.front(), (Point{10, 20}));
    // Right and bottom are exclusive, so the last column is 17 and the last row is 24. The top
    // edge ends at index 7 and the right edge starts on the same pixel at index 8.
    EXPECT_EQ(order[7], (Point{17, 20}));
    EXPECT_EQ(order[8], (Point{17, 20}));
    // The right edge takes indexes 8 to 12; the bottom edge starts here and runs leftwards, and
    // the left edge then climbs back to the first pixel.
    EXPECT_EQ(order[13], (Point{17, 24}));
    EXPECT_EQ(order.back(), (Point{10, 20}));
    std::map<std::pair<int, int>, int> seen;
    for (const Point& p : order)
        ++seen[{p.x, p.y}];
    for (const auto& [point, count] : seen) // every pixel lies on the outline
        EXPECT_TRUE(point.first == 10 || point.first == 17 || point.second == 20 ||
                    point.second == 24);
    // The run length counts calls, not distinct pixels, so a corner uses up two places of the
    // pattern. With 3 and true the walk opens with a full run of four black.
    for (size_t i = 0; i < colours.size(); ++i)
        EXPECT_EQ(colours[i], (i / 4) % 2 == 0 ? 0x000000u : 0xFFFFFFu) << i;

    // One tick later the pattern has moved one pixel along the outline.
    std::vector<uint32_t> next;
    WalkAnts(f, 0, false, [&](int, int, uint32_t colour) { next.push_back(colour); });
    ASSERT_EQ(next.size(), colours.size());
    // Index 0 has no predecessor to compare with, so the check starts at 1.
    for (size_t i = 1; i < next.size(); ++i)
        EXPECT_EQ(next[i], colours[i - 1]) << i;
}
