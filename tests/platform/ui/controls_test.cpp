// Controls driven through their widgets as a person would, and the notifications their
// owners get.
#include "ui_fixture.h"

#include <algorithm>
#include <thread>

#include "platform/ui/shell_dialogs.h"

namespace pm::ui::test {
namespace {

// Fixture for the control tests: host builds a dialog from template text, and whatever its
// controls report to it ends up in notes, in order of arrival. Tests compare notes as a whole or
// clear it before the step they look at.
class Controls : public UiTest {
  protected:
    // A dialog with the given controls whose procedure logs WM_COMMAND, WM_HSCROLL,
    // WM_VSCROLL and WM_NOTIFY, and runs `extra` first.
    struct Note {
        // One logged message in a common form. What value holds depends on the message: the high
        // word for scrolls, the reported position for UDN_DELTAPOS, and 0 for the rest.
        uint32_t message;
        int id;
        uint32_t code;
        int value;
        // Lets whole lists of notes be compared with EXPECT_EQ and counted with std::count.
        bool operator==(const Note&) const = default;
    };
    // Wraps body in a 400 by 300 dialog template, creates the dialog and shows it. The procedure
    // captures this and so must not be called once the fixture is gone; extra is copied, but what
    // it holds by reference must outlive the dialog.
    Hwnd host(const std::string& body,
              std::function<LRESULT(Hwnd, uint32_t, WPARAM, LPARAM)> extra = {}) {
        auto t = parseDialogTemplate("1 DIALOG 0, 0, 400, 300\nBEGIN\n" + body + "\nEND\n");
        EXPECT_TRUE(t);
        Hwnd h = createDialogIndirect(
            *t, Hwnd{}, [this, extra](Hwnd d, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
                // A nonzero result from extra ends the handling here, so such a message isn't
                // logged; with 0 it goes on to the switch and is logged as usual.
                if (extra)
                    if (LRESULT r = extra(d, m, w, l))
                        return r;
                switch (m) {
                case WM_COMMAND:
                    // WM_COMMAND packs the control's id in the low word and the notification code
                    // in the high word.
                    notes.push_back({m, int(loWord(w)), hiWord(w), 0});
                    break;
                case WM_HSCROLL:
                case WM_VSCROLL:
                    // Scroll messages carry the code in the low word and the position in the high
                    // word; the bar itself comes as a handle in l, so its id has to be looked up.
                    notes.push_back({m, controlId(hwndFromParam(l)), loWord(w), int(hiWord(w))});
                    break;
                case WM_NOTIFY: {
                    auto* hdr = reinterpret_cast<const NotifyHeader*>(l);
                    // The header is read first because l points to the larger NmUpDown only when
                    // the code is UDN_DELTAPOS.
                    int value =
                        hdr->code == UDN_DELTAPOS ? reinterpret_cast<const NmUpDown*>(l)->pos : 0;
                    notes.push_back({m, int(hdr->id), uint32_t(hdr->code), value});
                    break;
                }
                default:
                    break;
                }
                return 0;
            });
        showWindow(h, SW_SHOW);
        return h;
    }
    std::vector<Note> notes;
};

// Clicks each kind of button and compares the dialog's state with what the widget shows. WS_GROUP
// on controls 4 and 7 splits the radio buttons into 4 to 6 and 7 alone.
TEST_F(Controls, CheckBoxesAndRadioButtonsFollowTheirKind) {
    Hwnd d = host("AUTOCHECKBOX \"a\", 1, 0, 0, 80, 20\n"
                  "AUTO3STATE \"b\", 2, 0, 20, 80, 20\n"
                  "CHECKBOX \"c\", 3, 0, 40, 80, 20\n"
                  "AUTORADIOBUTTON \"r1\", 4, 0, 60, 80, 20, WS_GROUP\n"
                  "AUTORADIOBUTTON \"r2\", 5, 0, 80, 80, 20\n"
                  "AUTORADIOBUTTON \"r3\", 6, 0, 100, 80, 20\n"
                  "AUTORADIOBUTTON \"other group\", 7, 0, 120, 80, 20, WS_GROUP\n"
                  "PUSHBUTTON \"p\", 8, 0, 140, 80, 20");
    struct Case {
        int id;
        std::vector<int> statesAfterClicks;
    };
    // The two-state box alternates 1, 0, 1 and the three-state box goes 1, 2, 0 and round to 1.
    // The plain CHECKBOX stays 0, because its owner must set the state and this dialog's procedure
    // doesn't.
    for (const Case& c : {Case{1, {1, 0, 1}}, Case{2, {1, 2, 0, 1}}, Case{3, {0, 0}}}) {
        for (int expected : c.statesAfterClicks) {
            ASSERT_TRUE(testing::click(getDlgItem(d, c.id)));
            EXPECT_EQ(isDlgButtonChecked(d, c.id), expected) << "control " << c.id;
            EXPECT_EQ(testing::rendered(getDlgItem(d, c.id))->check, expected);
        }
    }
    // Set by code before the clicks in the other group, so that a click which wrongly cleared
    // radio buttons across groups would show.
    checkDlgButton(d, 7, BST_CHECKED);
    testing::click(getDlgItem(d, 5));
    testing::click(getDlgItem(d, 6));
    EXPECT_EQ(isDlgButtonChecked(d, 4), 0);
    EXPECT_EQ(isDlgButtonChecked(d, 5), 0);
    EXPECT_EQ(isDlgButtonChecked(d, 6), 1);
    EXPECT_EQ(isDlgButtonChecked(d, 7), 1) << "another group";
    // Checks 4 and clears the others from 4 to 6, which takes the mark off 6.
    checkRadioButton(d, 4, 6, 4);
    EXPECT_EQ(isDlgButtonChecked(d, 4), 1);
    EXPECT_EQ(isDlgButtonChecked(d, 6), 0);
    testing::click(getDlgItem(d, 8));
    // Three clicks on box 1, four on box 2, two on box 3, two on radio buttons and one on the push
    // button make 12. The changes through checkDlgButton and checkRadioButton add none.
    EXPECT_EQ(notes.size(), 3u + 4u + 2u + 2u + 1u);
    for (const Note& n : notes)
        EXPECT_EQ(n.code, uint32_t(BN_CLICKED));
    // a disabled button takes no click
    enableItem(d, 8, false);
    EXPECT_FALSE(testing::click(getDlgItem(d, 8)));
    EXPECT_EQ(notes.size(), 12u);
}

TEST_F(Controls, DropDownListsKeepItemDataAndReportTheUsersChoiceOnly) {
    Hwnd d = host("COMBOBOX 1289, 0, 0, 200, 28");
    Hwnd list = getDlgItem(d, 1289);
    // The job number is stored as item data apart from the index: data 0, 2 and 4 sit at indexes
    // 0, 1 and 2.
    for (uint32_t job : {0u, 2u, 4u})
        listAdd(list, "job " + std::to_string(job), job);
    // Inserting at 1 moves the later items down, so the order is now job 0, inserted, job 2, job
    // 4.
    EXPECT_EQ(listInsert(list, 1, "inserted", 9), 1);
    listSelect(list, 2);
    EXPECT_TRUE(notes.empty()) << "a programmatic selection notifies nobody";
    EXPECT_EQ(listText(list, 2), "job 2");
    EXPECT_EQ(windowText(list), "job 2");
    // Goes through the widget as a user's choice does, hence the one CBN_SELCHANGE that listSelect
    // above didn't cause.
    ASSERT_TRUE(testing::selectItem(list, 3));
    EXPECT_EQ(notes, (std::vector<Note>{{WM_COMMAND, 1289, CBN_SELCHANGE, 0}}));
    EXPECT_EQ(listSelection(list), 3);
    EXPECT_EQ(listData(list, listSelection(list)), 4u);
    EXPECT_EQ(listFindData(list, 2), 2);
    EXPECT_EQ(listFindText(list, "inserted"), 1);
    EXPECT_EQ(listFindData(list, 77), -1);
    // Index 9 is past the four items, so there is no data to return; the item whose data is 9 sits
    // at index 1.
    EXPECT_FALSE(listData(list, 9));
    // Removing index 1 shifts job 4 from 3 to 2, and the selection must follow the item instead of
    // staying at 3.
    EXPECT_TRUE(listDelete(list, 1));
    EXPECT_EQ(listSelection(list), 2) << "the selected item moved up";
    EXPECT_TRUE(listDelete(list, 2));
    EXPECT_EQ(listSelection(list), -1) << "the selected item is gone";
    // Two items are left, so index 5 is refused.
    EXPECT_FALSE(listSelect(list, 5));
    listReset(list);
    EXPECT_EQ(listCount(list), 0);
    EXPECT_EQ(testing::rendered(list)->count, 0);
    // A control that doesn't exist counts -1, which keeps it apart from an empty list with 0.
    EXPECT_EQ(listCount(getDlgItem(d, 999)), -1);
}

// Ticks set by code stay silent while ticks made through the widget report LBN_CHECKCHANGE.
// Selecting a row is a separate event with a code of its own.
TEST_F(Controls, CheckBoxListsReportTicks) {
    Hwnd d = host("LISTBOX 1257, 0, 0, 200, 120, LBS_CHECKBOXES");
    Hwnd list = getDlgItem(d, 1257);
    for (const char* name : {"English", "French", "German"})
        listAdd(list, name);
    listSetChecked(list, 1, true);
    EXPECT_TRUE(notes.empty());
    ASSERT_TRUE(testing::setItemChecked(list, 2, true));
    // Item 1 was ticked by listSetChecked above, so unticking it is a real change and reports too.
    ASSERT_TRUE(testing::setItemChecked(list, 1, false));
    EXPECT_EQ(notes, (std::vector<Note>{{WM_COMMAND, 1257, LBN_CHECKCHANGE, 0},
                                        {WM_COMMAND, 1257, LBN_CHECKCHANGE, 0}}));
    EXPECT_FALSE(listChecked(list, 1));
    EXPECT_TRUE(listChecked(list, 2));
    ASSERT_TRUE(testing::selectItem(list, 0));
    EXPECT_EQ(notes.back(), (Note{WM_COMMAND, 1257, LBN_SELCHANGE, 0}));
}

// The COPY panel's scale bar: range 100 to 400, page 25; the bar moves itself and reports.
TEST_F(Controls, TrackBarsMoveAndReportEveryScrollCode) {
    Hwnd d = host("CONTROL \"\", 1121, \"msctls_trackbar32\", TBS_AUTOTICKS, 0, 0, 240, 34");
    Hwnd bar = getDlgItem(d, 1121);
    setRange(bar, 100, 400);
    setPageSize(bar, 25);
    setTickFrequency(bar, 25);
    setPos(bar, 150);
    EXPECT_EQ(tickFrequency(bar), 25);
    // thumb is the position a drag asks for; the line, page and end codes pass 0.
    struct Case {
        uint32_t code;
        int thumb;
        int expectedPos;
        std::vector<Note> expectedNotes;
    };
    // The cases share one bar and build on each other, so their order matters: 150 goes to 151,
    // 150, 175, 150, 400, 100, 230 and stays at 230. A drag in progress, TB_THUMBTRACK, is the one
    // code without a closing TB_ENDTRACK.
    const Case cases[] = {
        {TB_LINEDOWN,
         0,
         151,
         {{WM_HSCROLL, 1121, TB_LINEDOWN, 0}, {WM_HSCROLL, 1121, TB_ENDTRACK, 0}}},
        {TB_LINEUP, 0, 150, {{WM_HSCROLL, 1121, TB_LINEUP, 0}, {WM_HSCROLL, 1121, TB_ENDTRACK, 0}}},
        {TB_PAGEDOWN,
         0,
         175,
         {{WM_HSCROLL, 1121, TB_PAGEDOWN, 0}, {WM_HSCROLL, 1121, TB_ENDTRACK, 0}}},
        {TB_PAGEUP, 0, 150, {{WM_HSCROLL, 1121, TB_PAGEUP, 0}, {WM_HSCROLL, 1121, TB_ENDTRACK, 0}}},
        {TB_BOTTOM, 0, 400, {{WM_HSCROLL, 1121, TB_BOTTOM, 0}, {WM_HSCROLL, 1121, TB_ENDTRACK, 0}}},
        {TB_TOP, 0, 100, {{WM_HSCROLL, 1121, TB_TOP, 0}, {WM_HSCROLL, 1121, TB_ENDTRACK, 0}}},
        {TB_THUMBTRACK, 230, 230, {{WM_HSCROLL, 1121, TB_THUMBTRACK, 230}}},
        {TB_THUMBPOSITION,
         230,
         230,
         {{WM_HSCROLL, 1121, TB_THUMBPOSITION, 230}, {WM_HSCROLL, 1121, TB_ENDTRACK, 0}}},
    };
    for (const Case& c : cases) {
        // Drops the notes of the case before, so that the comparison below sees this step's
        // messages alone.
        notes.clear();
        ASSERT_TRUE(testing::scroll(bar, c.code, c.thumb));
        pumpMessages();
        EXPECT_EQ(pos(bar), c.expectedPos) << "code " << c.code;
        // The stored position and the one drawn by the widget are checked apart, since either
        // could lag behind the other.
        EXPECT_EQ(testing::rendered(bar)->pos, c.expectedPos) << "code " << c.code;
        EXPECT_EQ(notes, c.expectedNotes) << "code " << c.code;
    }
}

// A scroll bar leaves the position to its owner; here the owner steps by 10 per page.
TEST_F(Controls, ScrollBarsWaitForTheirOwnerToMoveThem) {
    Hwnd d = host("SCROLLBAR 1074, 0, 0, 200, 18",
                  [](Hwnd dialog, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
                      // The one code this owner acts on. It moves the bar itself, from 0 to 10 on
                      // the first page step, and returns 0 so that host still logs the message.
                      if (m == WM_HSCROLL && loWord(w) == SB_PAGERIGHT)
                          setPos(hwndFromParam(l), pos(hwndFromParam(l)) + 10);
                      (void)dialog;
                      return 0;
                  });
    Hwnd bar = getDlgItem(d, 1074);
    setRange(bar, -100, 100);
    setPos(bar, 0);
    testing::scroll(bar, SB_PAGERIGHT);
    pumpMessages();
    EXPECT_EQ(pos(bar), 10);
    EXPECT_EQ(testing::rendered(bar)->pos, 10);
    testing::scroll(bar, SB_LINERIGHT); // the owner ignores line steps
    pumpMessages();
    EXPECT_EQ(pos(bar), 10);
    EXPECT_EQ(testing::rendered(bar)->pos, 10) << "the widget is brought back to the model";
    setPos(bar, 500);
    EXPECT_EQ(pos(bar), 100) << "kept within the range";
}

// The digits spin of the panels: 1 to 9, the buddy shows the position.
TEST_F(Controls, UpDownStepsWithinItsRangeAndFeedsItsBuddy) {
    bool refuse = false;
    // Declared after refuse and so destroyed before it: the dialog's procedure holds refuse by
    // reference.
    DestroyAllOnExit guard;
    Hwnd d = host("EDITTEXT 1321, 0, 0, 70, 26, ES_READONLY\n"
                  "CONTROL \"\", 1323, \"msctls_updown32\", UDS_AUTOBUDDY | UDS_SETBUDDYINT | "
                  "UDS_ALIGNRIGHT | UDS_ARROWKEYS, 70, 0, 18, 26",
                  [&](Hwnd, uint32_t m, WPARAM, LPARAM l) -> LRESULT {
                      // While refuse is set this yields 1 for UDN_DELTAPOS, which vetoes the step
                      // and also makes host return before logging it.
                      return m == WM_NOTIFY && refuse &&
                             reinterpret_cast<const NotifyHeader*>(l)->code == UDN_DELTAPOS;
                  });
    Hwnd spin = getDlgItem(d, 1323);
    Hwnd edit = getDlgItem(d, 1321);
    EXPECT_EQ(buddyOf(spin), edit);
    // The template places the spin from 70 to 88, next to the edit. UDS_ALIGNRIGHT moves it inside
    // the edit's old right edge at 70, and the edit is narrowed to end where the spin begins.
    EXPECT_EQ(rectInParent(spin).right, 70) << "inside the buddy's right edge";
    EXPECT_EQ(rectInParent(edit).right, rectInParent(spin).left);
    EXPECT_TRUE(testing::layoutProblems(d).empty());
    setRange(spin, 1, 9);
    setPos(spin, 8);
    EXPECT_EQ(windowText(edit), "8");
    notes.clear();
    // Three clicks up from 8 with a maximum of 9: the first reaches 9 and the other two must leave
    // it there.
    for (int i = 0; i < 3; ++i)
        testing::clickUpDown(spin, true);
    EXPECT_EQ(pos(spin), 9);
    EXPECT_EQ(windowText(edit), "9");
    // The value 8 is the position before the step, as UDN_DELTAPOS is sent while the owner can
    // still refuse it.
    const Note first{WM_NOTIFY, 1323, uint32_t(UDN_DELTAPOS), 8};
    // Stops the test here if there are too few notes, as the checks below index up to 3.
    ASSERT_GE(notes.size(), 4u);
    EXPECT_EQ(notes[0], first);
    EXPECT_EQ(notes[2], (Note{WM_VSCROLL, 1323, SB_THUMBPOSITION, 9}));
    EXPECT_EQ(notes[3], (Note{WM_VSCROLL, 1323, SB_ENDSCROLL, 0}));
    setPos(spin, 1);
    testing::clickUpDown(spin, false);
    EXPECT_EQ(pos(spin), 1) << "down at 1 keeps 1";
    refuse = true;
    testing::clickUpDown(spin, true);
    EXPECT_EQ(pos(spin), 1) << "UDN_DELTAPOS refused the step";
    refuse = false;
    // The key goes to the dialog while the edit has the focus; UDS_ARROWKEYS makes the spin take
    // it and step from 1 to 2.
    setFocus(edit);
    testing::pressKey(d, VK_UP);
    EXPECT_EQ(pos(spin), 2) << "the arrow keys in the buddy";
    // created by code for a buddy, or found when the template has it already
    EXPECT_EQ(createUpDown(d, 1323, edit, 1, 5, 4), spin);
    // The spin from the template is reused, with the new range 1 to 5 and position 4 applied to
    // it, and its buddy shows the new position.
    EXPECT_EQ(range(spin), (Range{1, 5}));
    EXPECT_EQ(windowText(edit), "4");
}

// The prefix box of the panels refuses nine characters with a beep, and pasting.
TEST_F(Controls, EditsReportChangesAndASubclassCanRefuseCharacters) {
    WndProc original;
    DestroyAllOnExit guard; // the subclass below refers to `original`
    Hwnd d = host("EDITTEXT 1158, 0, 0, 200, 26");
    Hwnd edit = getDlgItem(d, 1158);
    setEditLimit(edit, 6);
    // Captured by reference because the lambda is built before setWindowProc returns the previous
    // procedure to store in original.
    original = setWindowProc(edit, [&original](Hwnd h, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
        // Returning 0 swallows the character before the edit sees it, so the text stays as it was
        // and no EN_CHANGE follows.
        if (m == WM_CHAR &&
            std::string_view("\"*/:<>?\\|").find(char(w)) != std::string_view::npos) {
            messageBeep(MB_ICONSTOP);
            return 0;
        }
        if (m == WM_PASTE || m == WM_CONTEXTMENU)
            return 0;
        // Everything else must reach the previous procedure, or the edit would stop working as an
        // edit.
        return callWindowProc(original, h, m, w, l);
    });
    setFocus(edit);
    notes.clear();
    // Six characters are typed; * and : are refused with a beep each, which leaves Book, two beeps
    // and four changes.
    ASSERT_TRUE(testing::typeText(edit, "Bo*o:k"));
    EXPECT_EQ(windowText(edit), "Book");
    EXPECT_EQ(testing::beepCount(), 2);
    int changes = 0;
    for (const Note& n : notes)
        changes += n.code == EN_CHANGE;
    EXPECT_EQ(changes, 4);
    testing::paste(edit, "pasted");
    EXPECT_EQ(windowText(edit), "Book") << "pasting is refused";
    // Book has four characters and the limit is six, so only the first two letters fit.
    testing::typeText(edit, "letters");
    EXPECT_EQ(windowText(edit), "Bookle") << "the limit";
    EXPECT_EQ(editLimit(edit), 6);
    // setting the text reports a change once, and only a change
    notes.clear();
    setWindowText(edit, "Scan");
    setWindowText(edit, "Scan");
    EXPECT_EQ(notes, (std::vector<Note>{{WM_COMMAND, 1158, EN_CHANGE, 0}}));
    // The text is set off the UI thread, so its EN_CHANGE arrives once pumpMessages runs. The
    // count of 2 is this one plus the earlier change to Scan.
    std::thread([&] { setItemText(d, 1158, "Worker"); }).join();
    pumpMessages();
    EXPECT_EQ(std::count(notes.begin(), notes.end(), Note{WM_COMMAND, 1158, EN_CHANGE, 0}), 2)
        << "posted from the worker";
    // The text is Worker here, and text that isn't a number gives no value instead of 0.
    EXPECT_EQ(itemInt(d, 1158), std::nullopt);
    setItemInt(d, 1158, -12);
    EXPECT_EQ(itemInt(d, 1158), -12);
    // An end of -1 means the end of the text; -12 has three characters, so the selection runs from
    // 2 to 3.
    setEditSelection(edit, 2, -1);
    EXPECT_EQ(editSelection(edit), (std::pair<int, int>(2, 3)));
}

TEST_F(Controls, TabsReportTheUsersChoice) {
    Hwnd d = host("CONTROL \"\", 1082, \"SysTabControl32\", 0, 0, 0, 360, 240");
    Hwnd tab = getDlgItem(d, 1082);
    const uint32_t icons[] = {129, 130, 131, 353};
    // Tabs 0 to 2 take strings 1 to 3 as their tips and tab 3 takes string 181.
    for (int i = 0; i < 4; ++i)
        tabInsert(tab, i, "", ImageRef::icon(icons[i], 32),
                  loadString(i < 3 ? uint32_t(i + 1) : 181u));
    EXPECT_EQ(tabCount(tab), 4);
    // The first tab is selected without anyone choosing it, and this reports nothing: the list
    // checked below holds just the one note from selectTab.
    EXPECT_EQ(tabSelection(tab), 0);
    EXPECT_EQ(tabToolTip(tab, 3), loadString(181));
    ASSERT_TRUE(testing::selectTab(tab, 2));
    EXPECT_EQ(tabSelection(tab), 2);
    EXPECT_EQ(notes, (std::vector<Note>{{WM_NOTIFY, 1082, uint32_t(TCN_SELCHANGE), 0}}));
    // The area for page content starts below the row of tabs and ends within the control's height
    // of 240.
    Rect area = tabDisplayRect(tab);
    EXPECT_GT(area.top, 20);
    EXPECT_LT(area.bottom, 240);
}

TEST_F(Controls, PicturesFontsStylesAndTips) {
    Hwnd d = host("LTEXT \"status\", 1039, 0, 0, 200, 20, SS_SUNKEN\n"
                  "ICON 175, 1049, 0, 30, 24, 24\n"
                  "CONTROL \"\", 1179, \"BUTTON\", BS_ICON, 0, 60, 60, 60");
    EXPECT_EQ(image(getDlgItem(d, 1049)).id, 175u) << "from the template";
    // Pictures may be set from a worker thread. The new ones are read right after the join, with
    // no message pump between, so the change must be complete when setImage returns.
    std::thread([&] {
        setImage(getDlgItem(d, 1049), ImageRef::icon(115, 16));
        setImage(getDlgItem(d, 1179), ImageRef::icon(326));
    }).join();
    EXPECT_EQ(image(getDlgItem(d, 1049)).id, 115u);
    EXPECT_EQ(image(getDlgItem(d, 1049)).size, 16);
    Hwnd status = getDlgItem(d, 1039);
    // Reads the style and clears one bit, so the other bits are handed back as they were.
    setWindowStyle(status, windowStyle(status) & ~SS_SUNKEN);
    EXPECT_FALSE(windowStyle(status) & SS_SUNKEN);
    EXPECT_TRUE(windowStyle(status) & WS_VISIBLE) << "visibility is not a style to change here";
    Font f;
    f.height = 13;
    setFont(status, f);
    EXPECT_EQ(font(status), f);
    setToolTip(getDlgItem(d, 1179), loadString(13));
    // The tip belongs to an area of the dialog, x 0 to 24 and y 30 to 54, which covers the icon.
    // Point 5,35 falls inside it, 30,90 hits the button with its own tip, and 300,200 hits
    // neither.
    addToolTipRect(d, 1, Rect::fromSize(0, 30, 24, 24), loadString(12));
    EXPECT_EQ(toolTipAt(d, Point{5, 35}), loadString(12));
    EXPECT_EQ(toolTipAt(d, Point{30, 90}), loadString(13));
    EXPECT_EQ(toolTipAt(d, Point{300, 200}), "");
    EXPECT_FALSE(testing::grab(d).pixels.empty());
}

} // namespace
} // namespace pm::ui::test
