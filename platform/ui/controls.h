// The state of controls: check marks, list items, ranges and positions, pictures, fonts,
// edit limits, tabs and tooltips. Every call is safe from any thread and changes the model
// at once; none of them sends a notification, except that changing an edit control's text
// sends EN_CHANGE to its parent when the text really changed (posted from a worker), as the
// original model does.
//
// The (dialog, id) forms look the control up with getDlgItem first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pagemint/abi/image.h"
#include "platform/ui/types.h"

namespace pm::ui {

// ---- text ---------------------------------------------------------------------------------
bool setItemText(Hwnd dialog, int controlId, std::string_view text);
std::string itemText(Hwnd dialog, int controlId);
bool setItemInt(Hwnd dialog, int controlId, int value);
// The control's text as a decimal number; nullopt when it is not one.
std::optional<int> itemInt(Hwnd dialog, int controlId);
bool enableItem(Hwnd dialog, int controlId, bool enable);
bool showItem(Hwnd dialog, int controlId, bool show);

// ---- buttons -----------------------------------------------------------------------------
bool setCheck(Hwnd button, int state); // BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE
int checkState(Hwnd button);
bool checkDlgButton(Hwnd dialog, int controlId, int state);
int isDlgButtonChecked(Hwnd dialog, int controlId);
// Checks `checkId` and unchecks the other buttons with ids from `firstId` to `lastId`.
bool checkRadioButton(Hwnd dialog, int firstId, int lastId, int checkId);

// ---- drop-down lists and list boxes -------------------------------------------------------
// Indices count from 0; -1 means none (a failed call also answers -1).
int listAdd(Hwnd list, std::string_view text, uint32_t data = 0);
int listInsert(Hwnd list, int index, std::string_view text, uint32_t data = 0);
bool listDelete(Hwnd list, int index);
bool listReset(Hwnd list);
int listCount(Hwnd list);
std::string listText(Hwnd list, int index);
bool listSetData(Hwnd list, int index, uint32_t data);
std::optional<uint32_t> listData(Hwnd list, int index);
int listFindData(Hwnd list, uint32_t data);
int listFindText(Hwnd list, std::string_view text); // exact match
bool listSelect(Hwnd list, int index);              // -1 clears the selection
int listSelection(Hwnd list);
// Check boxes of a list box made with LBS_CHECKBOXES.
bool listSetChecked(Hwnd list, int index, bool checked);
bool listChecked(Hwnd list, int index);

// ---- progress bars, track bars, scroll bars, up-down controls ------------------------------
struct Range {
    int min = 0, max = 100;
    bool operator==(const Range&) const = default;
};
// A position outside a new range is moved into it.
bool setRange(Hwnd control, int min, int max);
Range range(Hwnd control);
bool setPos(Hwnd control, int pos); // kept within the range
int pos(Hwnd control);
bool setTickFrequency(Hwnd trackBar, int frequency);
int tickFrequency(Hwnd trackBar);
bool setPageSize(Hwnd control, int pageSize);
int pageSize(Hwnd control);
bool setLineSize(Hwnd control, int lineSize);
int lineSize(Hwnd control);
// Up-down controls: the buddy shows the position when the control has UDS_SETBUDDYINT.
bool setBuddy(Hwnd upDown, Hwnd buddy);
Hwnd buddyOf(Hwnd upDown);
// Creates an up-down control beside `buddy` (user-interface thread); when the parent already
// has a control `controlId`, that one is given the buddy, range and position instead.
Hwnd createUpDown(Hwnd parent, int controlId, Hwnd buddy, int min, int max, int pos,
                  uint32_t style = UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS);

// ---- pictures, fonts, colours ---------------------------------------------------------------
// The picture of a button (BS_ICON / BS_BITMAP), a static icon or bitmap, or a tab.
bool setImage(Hwnd control, const ImageRef& image);
ImageRef image(Hwnd control);
// A picture for a control made from an image record (its pixels are copied, so the record
// may be released afterwards); an empty reference for a record that is not sound.
ImageRef imageFromRecord(const PmImage* record);
bool setFont(Hwnd control, const Font& font);
Font font(Hwnd control);
// Text and background colours of a control; kNoColour keeps the theme's.
bool setColours(Hwnd control, Rgb text, Rgb background);

// ---- edit controls ------------------------------------------------------------------------
bool setEditLimit(Hwnd edit, int characters); // 0: no limit
int editLimit(Hwnd edit);
// Selects characters start to end (end -1: to the end); start == end places the caret.
bool setEditSelection(Hwnd edit, int start, int end);
std::pair<int, int> editSelection(Hwnd edit);
bool setReadOnly(Hwnd edit, bool readOnly);

// ---- tab controls -------------------------------------------------------------------------
int tabInsert(Hwnd tab, int index, std::string_view text, const ImageRef& image = {},
              std::string_view toolTip = {});
int tabCount(Hwnd tab);
bool tabSelect(Hwnd tab, int index);
int tabSelection(Hwnd tab);
// The area below the tabs where the pages go, in the tab control's parent's coordinates.
Rect tabDisplayRect(Hwnd tab);
std::string tabToolTip(Hwnd tab, int index);

// ---- tooltips -----------------------------------------------------------------------------
bool setToolTip(Hwnd control, std::string_view text);
std::string toolTip(Hwnd control);
// A tip over a rectangle of a window's client area, numbered `toolId` (a new text for the
// same id replaces the old one).
bool addToolTipRect(Hwnd window, uint32_t toolId, const Rect& rect, std::string_view text);
// What a tip would show at a point of the window's client area: a rectangle tool there, else
// the tip of the child control under the point.
std::string toolTipAt(Hwnd window, Point clientPoint);

} // namespace pm::ui
