// The templates of the main window and the job panels as a person sees them: built, filled
// with typical texts, checked for clipped and overlapping controls, and saved as PNG files
// under <build>/screenshots/ui for a look.
#include "ui_fixture.h"

#include "platform/ui/canvas.h"

namespace pm::ui::test {
namespace {

// Builds dialogs from the resource templates, fills them with texts of realistic length, and asks
// layoutProblems whether anything is clipped or overlaps. One test takes the main window through
// two states with a panel inside it. The other puts each panel into a bare host of the frame's
// size. Texts have to be in place before the layout check, since an empty control cannot show that
// it is too narrow.
class Screens : public UiTest {};

// Fills a panel's lists the way the program does, so the widths are checked against real
// item texts.
void fillPanel(Hwnd panel) {
    // Each item carries its index as its value, and the first is selected unless the caller asks
    // for another.
    auto fill = [&](int id, std::vector<std::string> items, int select = 0) {
        Hwnd list = getDlgItem(panel, id);
        for (size_t i = 0; i < items.size(); ++i)
            listAdd(list, items[i], static_cast<uint32_t>(i));
        listSelect(list, select);
    };
    fill(1334, {loadString(145), loadString(143), loadString(144), loadString(158)});
    fill(1305, {"Acrobat Searchable PDF(*.pdf)", "Compressed Aldus Tiff (*.TIF)",
                "Uncompressed Aldus Tiff (*.TIF)", "Portable Network Graphics(*.PNG)"});
    fill(1006, {loadString(134), loadString(135)});
    fill(1055, {loadString(147), loadString(148), loadString(149), loadString(150), loadString(151),
                loadString(152)});
    fill(1162, {"HP LaserJet Pro M404dn"});
    setItemText(panel, 1013, "/home/user/Documents/Scans/");
    setItemText(panel, 1158, "Book");
    // The same function serves different panels, so the spin control is looked up first and
    // skipped where a panel has none. The scale below is treated the same way.
    if (Hwnd spin = getDlgItem(panel, 1323)) {
        setRange(spin, 1, 9);
        setPos(spin, 4);
    }
    setItemText(panel, 1164, "1");
    if (Hwnd scale = getDlgItem(panel, 1121)) {
        // From 100 to 400 with a tick every 25 makes 13 ticks, and 150 sits on the third. The
        // range goes in first, so the position is valid when it is set.
        setRange(scale, 100, 400);
        setTickFrequency(scale, 25);
        setPos(scale, 150);
    }
}

TEST_F(Screens, MainWindowHasRoomForEverything) {
    // Filling happens in WM_INITDIALOG, so the texts and the nested panel exist by the time
    // createDialogIndirect returns to the test.
    DlgProc proc = [](Hwnd h, uint32_t m, WPARAM, LPARAM) -> LRESULT {
        if (m != WM_INITDIALOG)
            return 0;
        Hwnd jobs = getDlgItem(h, 1289);
        // The string id serves as both the text and the value of the item. The list order is the
        // order given here, not the order of the ids.
        for (uint32_t id : {139u, 141u, 137u, 140u, 136u, 138u})
            listAdd(jobs, loadString(id), id);
        listSelect(jobs, 0);
        setItemText(h, 1142, "Pagemint");
        setItemText(h, 1057, "Scans book pages into one PDF document in your Documents folder.");
        setItemText(
            h, 1047,
            formatText(loadString(34), {"300", loadString(37), "0", "0", "1.00", loadString(41)}));
        setItemText(h, 1048,
                    formatText(loadString(34),
                               {"300", loadString(38), "10", "-5", "1.20", loadString(42)}));
        setItemText(h, 1052, formatText(loadString(36), {"300", "0"}));
        setItemText(h, 1039, formatText(loadString(58), {loadString(60), "300"}));
        setItemText(h, 1038, loadString(55));
        setItemText(h, 1037, "30%");
        setPos(getDlgItem(h, 1036), 30);
        checkDlgButton(h, 1088, BST_CHECKED);
        // The panel is created inside frame 1331 with a procedure that handles nothing, because
        // only its look is tested.
        Hwnd panel = createDialog(311, getDlgItem(h, 1331),
                                  [](Hwnd, uint32_t, WPARAM, LPARAM) { return LRESULT(0); });
        EXPECT_TRUE(panel);
        fillPanel(panel);
        showWindow(panel, SW_SHOW);
        return 1;
    };
    // Loading the template apart from creating the window lets a missing template fail with its
    // own assertion.
    std::optional<DialogTemplate> t = loadDialogTemplate(303);
    ASSERT_TRUE(t);
    Hwnd main = createDialogIndirect(*t, Hwnd{}, proc);
    ASSERT_TRUE(main);
    // The list of problems is built a second time only when the check fails, to print it.
    EXPECT_TRUE(testing::layoutProblems(main).empty())
        << ::testing::PrintToString(testing::layoutProblems(main));
    // Relies on the initialisation above having made the panel as the first child of the frame.
    Hwnd panel = childrenOf(getDlgItem(main, 1331)).front();
    EXPECT_TRUE(testing::layoutProblems(panel).empty())
        << ::testing::PrintToString(testing::layoutProblems(panel));
    ASSERT_TRUE(testing::saveScreenshot(main, outputPath("main_window_303.png")));

    // after a scanned page: the page tools replace the preview colour buttons
    for (int id : {1088, 1089, 1090})
        showItem(main, id, false);
    for (int id : {1032, 1337, 1338, 1339, 1091})
        showItem(main, id, true);
    for (int id : {1039, 1038, 1035, 1036, 1037})
        showItem(main, id, false);
    setItemText(main, 1091, formatText(loadString(59), {loadString(60), "300", "1.50MB", "3"}));
    showItem(main, 1041, true);
    showItem(main, 1042, true);
    showItem(main, 1040, true);
    setItemText(main, 1041, formatText(loadString(182), {"5"}));
    EXPECT_TRUE(testing::layoutProblems(main).empty())
        << ::testing::PrintToString(testing::layoutProblems(main));
    ASSERT_TRUE(testing::saveScreenshot(main, outputPath("main_window_303_page.png")));
}

TEST_F(Screens, EveryPanelFitsItsFrame) {
    // This template is read for the size of its frame only; no main window is created here.
    std::optional<DialogTemplate> main = loadDialogTemplate(303);
    ASSERT_TRUE(main);
    const ControlTemplate* frame = main->control(1331);
    ASSERT_NE(frame, nullptr);
    for (uint32_t id : {311u, 313u, 331u, 310u, 308u, 312u, 338u}) {
        std::optional<DialogTemplate> t = loadDialogTemplate(id);
        ASSERT_TRUE(t) << id;
        // Compares the edge and not the width, so the panel's offset counts too: one placed at 2
        // and 396 wide needs 398.
        EXPECT_LE(t->rect.right, frame->rect.width()) << id;
        EXPECT_LE(t->rect.bottom, frame->rect.height()) << id;
        // The host stands in for the frame at exactly its size, so each panel is laid out alone.
        Hwnd host = createWindow(kDialogClass, "", WS_POPUP,
                                 Rect::fromSize(0, 0, frame->rect.width(), frame->rect.height()));
        ASSERT_TRUE(host);
        Hwnd panel = createDialogIndirect(
            *t, host, [](Hwnd, uint32_t, WPARAM, LPARAM) { return LRESULT(0); });
        ASSERT_TRUE(panel) << id;
        fillPanel(panel);
        showWindow(panel, SW_SHOW);
        // EXPECT lets the loop go on after a bad panel, so one run reports and saves them all.
        EXPECT_TRUE(testing::layoutProblems(panel).empty())
            << id << ": " << ::testing::PrintToString(testing::layoutProblems(panel));
        EXPECT_TRUE(
            testing::saveScreenshot(panel, outputPath("panel_" + std::to_string(id) + ".png")));
        // Takes the panel with it, so the next round starts without the last one.
        destroyWindow(host);
    }
}

} // namespace
} // namespace pm::ui::test
