// The template text format: statements, styles, errors with their lines, menus, and the
// sense checks the resource generator relies on.
#include <gtest/gtest.h>

#include "platform/ui/template_format.h"

namespace pm::ui {
namespace {

std::string dialogWith(const std::string& body) {
    return "100 DIALOG 0, 0, 300, 200\nBEGIN\n" + body + "\nEND\n";
}

TEST(TemplateFormat, ControlStatementsGiveClassStyleAndPlace) {
    struct Case {
        std::string line;
        // Class names in the text are matched to the known constants, so "BUTTON" gives
        // kButtonClass. A name that is not built in, such as the preview window's, is kept as
        // written.
        std::string className;
        // An id of -1 must come out as IDC_STATIC, the id for controls nobody looks up.
        int id;
        // A doubled quote inside the text stands for one quote, and a backslash followed by n for
        // a line break. Statements that take no text, such as EDITTEXT, leave this empty.
        std::string text;
        // The text gives position and size but the template stores edges: 8, 11, 72, 18 becomes 8,
        // 11, 80, 29. An ICON without a size gets 32 by 32, so 5, 6 becomes 5, 6, 37, 38.
        Rect rect;
        // Bits that must all be set. This covers both the styles written in the line and the ones
        // a statement brings along, such as WS_TABSTOP for a push button.
        uint32_t mustHave;
        // Bits that must all be clear, for example WS_VISIBLE after NOT WS_VISIBLE. A type mask
        // here demands type 0, as for LTEXT and PUSHBUTTON. Bits in neither mask are not checked.
        uint32_t mustLack;
        // Comes from the first number of ICON, from IMAGE at the end of a line, or from a number
        // in place of the text in CONTROL. It is 0 when the line names no image.
        uint32_t imageId;
    };
    const uint32_t shown = WS_CHILD | WS_VISIBLE;
    const Case cases[] = {
        {"LTEXT \"Folder:\", 1144, 8, 11, 72, 18",
         kStaticClass,
         1144,
         "Folder:",
         {8, 11, 80, 29},
         shown | WS_GROUP,
         SS_TYPEMASK,
         0},
        {"RTEXT \"1.00\", 1057, 1, 2, 3, 4",
         kStaticClass,
         1057,
         "1.00",
         {1, 2, 4, 6},
         SS_RIGHT,
         0,
         0},
        {"PUSHBUTTON \"Browse...\", 1016, 10, 20, 100, 28",
         kButtonClass,
         1016,
         "Browse...",
         {10, 20, 110, 48},
         shown | WS_TABSTOP,
         BS_TYPEMASK,
         0},
        {"DEFPUSHBUTTON \"OK\", 1, 0, 0, 10, 10",
         kButtonClass,
         1,
         "OK",
         {0, 0, 10, 10},
         BS_DEFPUSHBUTTON,
         0,
         0},
        {"AUTOCHECKBOX \"Crop\", 1309, 0, 0, 10, 10",
         kButtonClass,
         1309,
         "Crop",
         {0, 0, 10, 10},
         BS_AUTOCHECKBOX,
         0,
         0},
        {"AUTO3STATE \"\", 1053, 0, 0, 10, 10, NOT WS_VISIBLE",
         kButtonClass,
         1053,
         "",
         {0, 0, 10, 10},
         BS_AUTO3STATE | WS_CHILD,
         WS_VISIBLE,
         0},
        {"EDITTEXT 1013, 8, 192, 380, 26, ES_READONLY | ES_AUTOHSCROLL",
         kEditClass,
         1013,
         "",
         {8, 192, 388, 218},
         ES_READONLY | ES_AUTOHSCROLL | WS_BORDER,
         0,
         0},
        {"COMBOBOX 1289, 12, 72, 400, 28",
         kComboBoxClass,
         1289,
         "",
         {12, 72, 412, 100},
         CBS_DROPDOWNLIST | WS_TABSTOP,
         0,
         0},
        {"LISTBOX 1257, 0, 0, 50, 50, LBS_CHECKBOXES",
         kListBoxClass,
         1257,
         "",
         {0, 0, 50, 50},
         LBS_CHECKBOXES | LBS_NOTIFY,
         0,
         0},
        {"ICON 324, 1040, 5, 6", kStaticClass, 1040, "", {5, 6, 37, 38}, SS_ICON, 0, 324},
        {"ICON 175, 1049, 12, 556, 24, 24",
         kStaticClass,
         1049,
         "",
         {12, 556, 36, 580},
         SS_ICON,
         0,
         175},
        {"CONTROL \"\", 1121, \"msctls_trackbar32\", TBS_AUTOTICKS | WS_TABSTOP, 84, 104, 240, 34",
         kTrackBarClass,
         1121,
         "",
         {84, 104, 324, 138},
         TBS_AUTOTICKS | WS_TABSTOP | shown,
         0,
         0},
        {"CONTROL \"Delete\", 1032, \"BUTTON\", BS_PUSHBUTTON | BS_BITMAP | NOT WS_VISIBLE, 1, 2, "
         "3, 4, IMAGE 116",
         kButtonClass,
         1032,
         "Delete",
         {1, 2, 4, 6},
         BS_BITMAP,
         WS_VISIBLE,
         116},
        {"PUSHBUTTON \"Go\", 7, 0, 0, 10, 10, BS_ICON, WS_EX_CLIENTEDGE, IMAGE 326",
         kButtonClass,
         7,
         "Go",
         {0, 0, 10, 10},
         BS_ICON,
         0,
         326},
        {"CONTROL 116, 9, \"STATIC\", SS_BITMAP, 0, 0, 24, 24",
         kStaticClass,
         9,
         "",
         {0, 0, 24, 24},
         SS_BITMAP,
         0,
         116},
        {"CONTROL \"x\", 3, \"Pagemint Preview Window\", 0x10, 0, 0, 5, 5",
         "Pagemint Preview Window",
         3,
         "x",
         {0, 0, 5, 5},
         0x10 | shown,
         0,
         0},
        {"LTEXT \"say \"\"hi\"\"\\n\", -1, 0, 0, 9, 9",
         kStaticClass,
         IDC_STATIC,
         "say \"hi\"\n",
         {0, 0, 9, 9},
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a failure prints its own message and not one from an earlier
        // line.
        std::string error;
        auto d = parseDialogTemplate(dialogWith(c.line), &error);
        ASSERT_TRUE(d) << c.line << ": " << error;
        // Has to hold before the first control is taken below. It also shows that one statement
        // makes exactly one control.
        ASSERT_EQ(d->controls.size(), 1u) << c.line;
        const ControlTemplate& t = d->controls[0];
        EXPECT_EQ(t.className, c.className) << c.line;
        EXPECT_EQ(t.id, c.id) << c.line;
        EXPECT_EQ(t.text, c.text) << c.line;
        EXPECT_EQ(t.rect, c.rect) << c.line;
        // Comparing with the mask itself requires every bit in it; a plain test for non-zero would
        // accept just one of them.
        EXPECT_EQ(t.style & c.mustHave, c.mustHave) << c.line;
        EXPECT_EQ(t.style & c.mustLack, 0u) << c.line;
        EXPECT_EQ(t.imageId, c.imageId) << c.line;
    }
}

TEST(TemplateFormat, DialogHeadOptions) {
    // The rest of this head is well formed, so the refusal comes from the EXSTYLE name alone. An
    // unknown name fails the whole dialog and is not skipped.
    auto d = parseDialogTemplate("311 DIALOG 2, 2, 396, 380\n"
                                 "CAPTION \"Options\"\n"
                                 "STYLE DS_CONTROL | WS_CHILD\n"
                                 "EXSTYLE WS_EX_CONTROLPARENT_UNKNOWN\n"
                                 "BEGIN\nEND\n");
    EXPECT_FALSE(d) << "an unknown style name is refused";
    std::string error;
    // Braces are accepted in place of BEGIN and END, and a dialog may have no controls at all.
    d = parseDialogTemplate("311 DIALOG 2, 2, 396, 380\n"
                            "CAPTION \"Options\"\n"
                            "STYLE DS_CONTROL | WS_CHILD\n"
                            "FONT 13, \"DejaVu Sans\", 700\n"
                            "{\n}\n",
                            &error);
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(d->id, 311u);
    // The head is converted like a control: position and size in the text, edges in the template.
    EXPECT_EQ(d->rect, Rect::fromSize(2, 2, 396, 380));
    EXPECT_EQ(d->caption, "Options");
    // An exact comparison: a STYLE line replaces the default style and is not added to it, so
    // WS_POPUP is absent here.
    EXPECT_EQ(d->style, DS_CONTROL | WS_CHILD);
    EXPECT_EQ(d->font.height, 13);
    EXPECT_EQ(d->font.face, "DejaVu Sans");
    EXPECT_EQ(d->font.weight, 700);
    // Covers two things at once: the text may end right after END without a line break, and a head
    // without STYLE gets the default.
    d = parseDialogTemplate("5 DIALOG 0, 0, 10, 10\nBEGIN\nEND");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->style, WS_POPUP | WS_BORDER | WS_SYSMENU) << "the default style";
}

TEST(TemplateFormat, ErrorsNameTheirLine) {
    struct Case {
        std::string text;
        // Lines count from 1. The whole message is compared, so a change of wording in the parser
        // has to be made here too.
        std::string error;
    };
    const Case cases[] = {
        {dialogWith("PUSHBUTTON \"OK\", 1, 0, 0, 10"), "line 3: expected ','"},
        {dialogWith("WIDGET \"OK\", 1, 0, 0, 10, 10"),
         "line 3: unknown control statement 'WIDGET'"},
        {dialogWith("LTEXT \"open, 1, 0, 0, 10, 10"), "line 3: unterminated text"},
        {dialogWith("EDITTEXT 1, 0, 0, 10, 10, ES_WHATEVER"),
         "line 3: unknown style 'ES_WHATEVER'"},
        {dialogWith("EDITTEXT 1, 0, 0, 10, 10 junk"),
         "line 3: unexpected text at the end of the line"},
        {dialogWith("EDITTEXT 1, 0, 0, 10, 10, IMAGE"), "line 3: expected the image id"},
        {"100 DIALOG 0, 0, 300, 200\nBEGIN\nLTEXT \"a\", 1, 0, 0, 1, 1\n",
         "line 1: dialog without END"},
        {"100 DIALOG 0, 0, 300\nBEGIN\nEND\n", "line 1: expected ','"},
        {"100 DIALOG 0, 0, 3, 2\nTITLE \"x\"\nBEGIN\nEND\n",
         "line 2: expected CAPTION, STYLE, EXSTYLE, FONT or BEGIN"},
        {"WINDOW 1\n", "line 1: expected '<id> DIALOG' or '<id> MENU'"},
        {"1 MENU\nBEGIN\nMENUITEM \"Open\" 40002\nEND\n", "line 3: expected ','"},
        {"1 MENU\nBEGIN\nMENUITEM \"Open\", 40002, BOLD\nEND\n",
         "line 3: unknown menu item option 'BOLD'"},
        {"1 MENU\nBEGIN\nPOPUP \"x\"\nEND\n", "line 3: expected BEGIN"},
        {dialogWith("LTEXT \"x\", 1, 0, 0, 0x1G, 3"), "line 3: bad number '0x1G'"},
    };
    for (const Case& c : cases) {
        // The parser hands its error back inside the result, so no separate string is passed in.
        ParsedResources r = parseResourceText(c.text);
        EXPECT_EQ(r.error, c.error) << c.text;
    }
}

TEST(TemplateFormat, SeveralBlocksInOneText) {
    // Comment lines start with two slashes or a hash sign and may stand between blocks.
    // Indentation is free, menus nest, and dialogs and menus can share one text.
    ParsedResources r = parseResourceText(
        "// a comment\n"
        "169 MENU\nBEGIN\n"
        "  POPUP \"Tray\"\n  BEGIN\n"
        "    MENUITEM \"&Open\", 40002, DEFAULT\n"
        "    MENUITEM SEPARATOR\n"
        "    MENUITEM \"Off\", 0, GRAYED, CHECKED\n"
        "    POPUP \"More\"\n    BEGIN\n      MENUITEM \"E&xit\", 40001\n    END\n"
        "  END\nEND\n"
        "# another\n" +
        dialogWith("LTEXT \"a\", 1, 0, 0, 1, 1"));
    // Checked first so that a parse error is printed, not just a wrong count further down.
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.menus.size(), 1u);
    ASSERT_EQ(r.dialogs.size(), 1u);
    const MenuTemplate& m = r.menus[0];
    EXPECT_EQ(m.id, 169u);
    ASSERT_EQ(m.items.size(), 1u);
    const auto& popup = m.items[0];
    EXPECT_TRUE(popup.popup);
    // Three MENUITEM lines, the separator among them, and the nested popup. A separator takes a
    // place of its own, so "Off" is child 2.
    ASSERT_EQ(popup.children.size(), 4u);
    EXPECT_EQ(popup.children[0].id, 40002u);
    EXPECT_TRUE(popup.children[0].isDefault);
    EXPECT_TRUE(popup.children[1].separator);
    EXPECT_TRUE(popup.children[2].grayed);
    // Options after the id can be combined, here GRAYED with CHECKED on the same item.
    EXPECT_TRUE(popup.children[2].checked);
    ASSERT_EQ(popup.children[3].children.size(), 1u);
    // The ampersand stays in the text; the parser does not strip it.
    EXPECT_EQ(popup.children[3].children[0].text, "E&xit");
    // The text is a valid menu, yet the dialog function has to return nothing because no dialog is
    // in it.
    EXPECT_FALSE(parseDialogTemplate("169 MENU\nBEGIN\nEND\n")) << "a menu is no dialog";
}

TEST(TemplateFormat, SenseChecksFindDuplicatesAndStrays) {
    // One fault of each kind: id 5 is used twice, control 6 reaches 295 + 10 = 305 in a dialog 300
    // wide, and control 7 has width 0. The two controls with id -1 are there to show that this id
    // may repeat.
    auto d = parseDialogTemplate(dialogWith("LTEXT \"a\", 5, 0, 0, 10, 10\n"
                                            "LTEXT \"b\", 5, 20, 0, 10, 10\n"
                                            "LTEXT \"c\", -1, 0, 20, 10, 10\n"
                                            "LTEXT \"d\", -1, 0, 40, 10, 10\n"
                                            "EDITTEXT 6, 295, 0, 10, 10\n"
                                            "EDITTEXT 7, 0, 0, 0, 10"));
    ASSERT_TRUE(d);
    std::vector<std::string> problems = checkDialogTemplate(*d);
    // Exactly three, so neither the repeated -1 nor a second report about the same control slips
    // in.
    ASSERT_EQ(problems.size(), 3u) << ::testing::PrintToString(problems);
    // Looks for part of each message only, so the text around it may change. The order of the
    // problems is fixed by the index.
    EXPECT_NE(problems[0].find("control 5 appears twice"), std::string::npos);
    EXPECT_NE(problems[1].find("control 6 lies outside"), std::string::npos);
    EXPECT_NE(problems[2].find("control 7 has no size"), std::string::npos);
    EXPECT_NE(d->control(6), nullptr);
    // Looking up an id that is not in the dialog gives null, so callers have to check before use.
    EXPECT_EQ(d->control(8), nullptr);
}

} // namespace
} // namespace pm::ui
