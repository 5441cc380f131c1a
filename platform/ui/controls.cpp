// Control state: every call changes the model under its lock and has the change rendered.
#include "platform/ui/controls.h"

#include <charconv>

#include "platform/ui/detail/backend.h"

namespace pm::ui {

using namespace detail;

namespace {

bool isList(const WindowState& w) {
    return w.kind == Kind::ComboBox || w.kind == Kind::ListBox;
}

int clampPos(const WindowState& w, int p) {
    // A range may be given reversed, as for an up-down control that counts downwards, but
    // std::clamp needs its bounds in order: in the range 100 to 0 a position of 120 becomes 100.
    int lo = std::min(w.range.min, w.range.max), hi = std::max(w.range.min, w.range.max);
    return std::clamp(p, lo, hi);
}

// The up-down control leans against its buddy's right edge and takes its width from it.
void alignUpDown(Hwnd upDown) {
    Model& m = Model::get();
    Hwnd buddy;
    {
        // The lock covers both look-ups and the changes, because the pointers from find() refer
        // into the model. It is released before the render request.
        std::lock_guard lock(m.mutex);
        WindowState* u = m.find(upDown);
        if (!u || !(u->style & UDS_ALIGNRIGHT) || !u->buddy)
            return;
        WindowState* b = m.find(u->buddy);
        // The two rectangles can be compared only when they are relative to the same parent.
        if (!b || b->parent != u->parent)
            return;
        // A control without a width yet gets 18; others are held between 12 and 24, so 40 becomes
        // 24.
        int width = std::clamp(u->rect.width() > 0 ? u->rect.width() : 18, 12, 24);
        if (u->rect.left == b->rect.right - width && u->rect.top == b->rect.top)
            return; // already in place
        u->rect = {b->rect.right - width, b->rect.top, b->rect.right, b->rect.bottom};
        b->rect.right -= width;
        m.markDirty(*u, DGeometry);
        m.markDirty(*b, DGeometry);
        buddy = b->handle;
    }
    (void)buddy;
    requestRender();
}

} // namespace

// ---- text ---------------------------------------------------------------------------------

bool setItemText(Hwnd dialog, int id, std::string_view text) {
    return setWindowText(getDlgItem(dialog, id), text);
}

std::string itemText(Hwnd dialog, int id) {
    return windowText(getDlgItem(dialog, id));
}

bool setItemInt(Hwnd dialog, int id, int value) {
    return setItemText(dialog, id, std::to_string(value));
}

std::optional<int> itemInt(Hwnd dialog, int id) {
    std::string text = itemText(dialog, id);
    size_t a = text.find_first_not_of(" \t");
    // Empty or blank text is no number. Past this point a non-blank character exists, so the
    // search from the end cannot fail.
    if (a == std::string::npos)
        return std::nullopt;
    size_t b = text.find_last_not_of(" \t");
    int value = 0;
    const char* first = text.data() + a;
    const char* last = text.data() + b + 1;
    // The whole trimmed text must be one decimal int: " 42 " and "-5" are accepted, while "42px",
    // "+5" and a value too large for int give nullopt.
    auto [p, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || p != last)
        return std::nullopt;
    return value;
}

bool enableItem(Hwnd dialog, int id, bool enable) {
    Hwnd h = getDlgItem(dialog, id);
    // The result tells whether the dialog has such a control, not whether its state changed.
    if (!h)
        return false;
    enableWindow(h, enable);
    return true;
}

bool showItem(Hwnd dialog, int id, bool show) {
    Hwnd h = getDlgItem(dialog, id);
    if (!h)
        return false;
    showWindow(h, show ? SW_SHOW : SW_HIDE);
    return true;
}

// ---- buttons ------------------------------------------------------------------------------

bool setCheck(Hwnd h, int state) {
    return mutate(h, DCheck, [&](WindowState& w) {
        // The states run from 0 to 2, and others are pulled in: 5 becomes 2, -1 becomes 0. The
        // lambda answers false when the state was already there.
        int s = std::clamp(state, 0, 2);
        if (w.check == s)
            return false;
        w.check = s;
        return true;
    });
}

int checkState(Hwnd h) {
    return read(h, 0, [](WindowState& w) { return w.check; });
}

bool checkDlgButton(Hwnd dialog, int id, int state) {
    return setCheck(getDlgItem(dialog, id), state);
}

int isDlgButtonChecked(Hwnd dialog, int id) {
    return checkState(getDlgItem(dialog, id));
}

// Ids without a control are skipped, and the result tells whether at least one was found. A
// checkId outside the range clears the whole group.
bool checkRadioButton(Hwnd dialog, int firstId, int lastId, int checkId) {
    bool any = false;
    for (int id = firstId; id <= lastId; ++id)
        if (Hwnd h = getDlgItem(dialog, id)) {
            setCheck(h, id == checkId ? 1 : 0);
            any = true;
        }
    return any;
}

// ---- lists --------------------------------------------------------------------------------

int listInsert(Hwnd h, int index, std::string_view text, uint32_t data) {
    // Stays -1 unless the insertion below takes place, and so doubles as the failure result.
    int at = -1;
    mutate(h, DItems, [&](WindowState& w) {
        if (!isList(w))
            return false;
        int n = static_cast<int>(w.items.size());
        // A negative index or one beyond the end appends; listAdd() relies on this by passing -1.
        at = (index < 0 || index > n) ? n : index;
        w.items.insert(w.items.begin() + at, ListItem{std::string(text), data, false});
        // Keeps the same item selected when it moves down: with selection 2, inserting at 1 makes
        // it 3. No selection (-1) is below every position and stays.
        if (w.selection >= at)
            ++w.selection;
        return true;
    });
    return at;
}

int listAdd(Hwnd h, std::string_view text, uint32_t data) {
    return listInsert(h, -1, text, data);
}

bool listDelete(Hwnd h, int index) {
    bool ok = false;
    mutate(h, DItems, [&](WindowState& w) {
        if (!isList(w) || index < 0 || index >= int(w.items.size()))
            return false;
        w.items.erase(w.items.begin() + index);
        // Removing the selected item leaves no selection; removing an earlier one moves it up, so
        // selection 3 becomes 2 after deleting item 1.
        if (w.selection == index)
            w.selection = -1;
        else if (w.selection > index)
            --w.selection;
        ok = true;
        return true;
    });
    return ok;
}

bool listReset(Hwnd h) {
    bool ok = false;
    mutate(h, DItems, [&](WindowState& w) {
        if (!isList(w))
            return false;
        w.items.clear();
        w.selection = -1;
        // The two lowest style bits hold the kind of combo box. CBS_DROPDOWN keeps its text, which
        // the user can type freely; in the others it goes together with the items.
        if (w.kind == Kind::ComboBox && (w.style & 0x3) != CBS_DROPDOWN)
            w.text.clear();
        ok = true;
        return true;
    });
    return ok;
}

int listCount(Hwnd h) {
    // -1 means the window is no list, which differs from 0 for an empty one.
    return read(h, -1, [](WindowState& w) { return isList(w) ? int(w.items.size()) : -1; });
}

std::string listText(Hwnd h, int index) {
    return read(h, std::string(), [&](WindowState& w) {
        // An index out of range and an item without text both give "", so a caller that must tell
        // them apart has to check listCount().
        return index >= 0 && index < int(w.items.size()) ? w.items[index].text : std::string();
    });
}

bool listSetData(Hwnd h, int index, uint32_t data) {
    bool ok = false;
    // No dirty flag is passed, because an item's data is not part of what the control shows.
    mutate(h, 0, [&](WindowState& w) {
        if (index >= 0 && index < int(w.items.size())) {
            w.items[index].data = data;
            ok = true;
        }
    });
    return ok;
}

std::optional<uint32_t> listData(Hwnd h, int index) {
    // Optional, because each 32-bit value, 0 included, can be an item's real data.
    return read(h, std::optional<uint32_t>(), [&](WindowState& w) -> std::optional<uint32_t> {
        if (index >= 0 && index < int(w.items.size()))
            return w.items[index].data;
        return std::nullopt;
    });
}

int listFindData(Hwnd h, uint32_t data) {
    return read(h, -1, [&](WindowState& w) {
        // With duplicate data the first item wins.
        for (size_t i = 0; i < w.items.size(); ++i)
            if (w.items[i].data == data)
                return int(i);
        return -1;
    });
}

int listFindText(Hwnd h, std::string_view text) {
    return read(h, -1, [&](WindowState& w) {
        // Whole texts are compared exactly, case included, unlike names in the registry and INI
        // files.
        for (size_t i = 0; i < w.items.size(); ++i)
            if (w.items[i].text == text)
                return int(i);
        return -1;
    });
}

bool listSelect(Hwnd h, int index) {
    bool ok = false;
    mutate(h, DSelection, [&](WindowState& w) {
        if (!isList(w) && w.kind != Kind::Tab)
            return false;
        // Tab controls share the selection field with lists but count their own entries, which
        // lets tabSelect() come through here.
        int n = int(w.kind == Kind::Tab ? w.tabs.size() : w.items.size());
        // -1 is accepted and clears the selection; other values out of range leave it unchanged
        // and return false.
        if (index >= n || index < -1)
            return false;
        ok = true;
        w.selection = index;
        // A combo box's text mirrors its selected item, so it must change in the same step, and it
        // is emptied when the selection is cleared.
        if (w.kind == Kind::ComboBox)
            w.text = index >= 0 ? w.items[index].text : std::string();
        return true;
    });
    return ok;
}

int listSelection(Hwnd h) {
    return read(h, -1, [](WindowState& w) { return w.selection; });
}

bool listSetChecked(Hwnd h, int index, bool checked) {
    bool ok = false;
    mutate(h, DItems, [&](WindowState& w) {
        if (index < 0 || index >= int(w.items.size()))
            return false;
        // Set before the comparison: an item that already has the wanted mark is a success for the
        // caller, although the lambda reports no change.
        ok = true;
        if (w.items[index].checked == checked)
            return false;
        w.items[index].checked = checked;
        return true;
    });
    return ok;
}

bool listChecked(Hwnd h, int index) {
    return read(h, false, [&](WindowState& w) {
        return index >= 0 && index < int(w.items.size()) && w.items[index].checked;
    });
}

// ---- ranges -------------------------------------------------------------------------------

bool setRange(Hwnd h, int min, int max) {
    return mutate(h, DRange, [&](WindowState& w) {
        w.range = {min, max};
        // The position is brought into the new range, but a buddy's text is not rewritten here;
        // setPos() does that.
        w.pos = clampPos(w, w.pos);
    });
}

Range range(Hwnd h) {
    return read(h, Range{}, [](WindowState& w) { return w.range; });
}

bool setPos(Hwnd h, int p) {
    Hwnd buddy;
    int value = 0;
    // The clamped value and the buddy are carried out of the lambda so that the buddy's text is
    // set after the model change is complete. In the range 0 to 100, setting 150 stores 100 and
    // writes "100". The buddy stays empty for other controls and for an up-down without
    // UDS_SETBUDDYINT.
    bool ok = mutate(h, DRange, [&](WindowState& w) {
        value = clampPos(w, p);
        if (w.kind == Kind::UpDown && (w.style & UDS_SETBUDDYINT))
            buddy = w.buddy;
        w.pos = value;
    });
    if (buddy) // the buddy follows the position, as the original control keeps it
        setWindowText(buddy, std::to_string(value));
    return ok;
}

int pos(Hwnd h) {
    return read(h, 0, [](WindowState& w) { return w.pos; });
}

bool setTickFrequency(Hwnd h, int frequency) {
    // A frequency below 1 becomes 1, as with the page and line sizes, so a step of 0 is not
    // stored.
    return mutate(h, DRange, [&](WindowState& w) { w.tickFrequency = std::max(1, frequency); });
}

int tickFrequency(Hwnd h) {
    return read(h, 0, [](WindowState& w) { return w.tickFrequency; });
}

bool setPageSize(Hwnd h, int size) {
    return mutate(h, DRange, [&](WindowState& w) { w.pageSize = std::max(1, size); });
}

int pageSize(Hwnd h) {
    return read(h, 0, [](WindowState& w) { return w.pageSize; });
}

bool setLineSize(Hwnd h, int size) {
    return mutate(h, DRange, [&](WindowState& w) { w.lineSize = std::max(1, size); });
}

int lineSize(Hwnd h) {
    return read(h, 0, [](WindowState& w) { return w.lineSize; });
}

bool setBuddy(Hwnd upDown, Hwnd buddy) {
    bool ok = mutate(upDown, 0, [&](WindowState& w) {
        // For another kind of control the buddy field is left alone.
        if (w.kind != Kind::UpDown)
            return;
        w.buddy = buddy;
    });
    // Runs after mutate() because it takes the model's lock itself and marks the geometry of both
    // controls.
    if (ok)
        alignUpDown(upDown);
    return ok;
}

Hwnd buddyOf(Hwnd upDown) {
    return read(upDown, Hwnd{}, [](WindowState& w) { return w.buddy; });
}

Hwnd createUpDown(Hwnd parent, int id, Hwnd buddy, int min, int max, int position, uint32_t style) {
    // A control that the dialog already has under this id is reused; `style` then has no effect,
    // and just the buddy, range and position are set.
    Hwnd h = getDlgItem(parent, id);
    if (!h) {
        Rect b = rectInParent(buddy);
        // It is created 18 wide just right of the buddy. With UDS_ALIGNRIGHT, setBuddy() below
        // then moves it inside the buddy's right edge.
        h = createWindow(kUpDownClass, "", WS_CHILD | WS_VISIBLE | style,
                         Rect{b.right, b.top, b.right + 18, b.bottom}, parent, id);
        if (!h)
            return h;
    }
    // The order matters: setPos() clamps to the range and writes the number into the buddy, so
    // both must be known before it. With the old range still in place a valid position could be
    // cut off.
    setBuddy(h, buddy);
    setRange(h, min, max);
    setPos(h, position);
    return h;
}

// ---- pictures, fonts, colours -----------------------------------------------------------------

bool setImage(Hwnd h, const ImageRef& img) {
    return mutate(h, DImage, [&](WindowState& w) {
        // Setting the same picture again reports no change.
        if (w.image.sameAs(img))
            return false;
        w.image = img;
        return true;
    });
}

ImageRef image(Hwnd h) {
    return read(h, ImageRef{}, [](WindowState& w) { return w.image; });
}

ImageRef imageFromRecord(const PmImage* record) {
    if (!record || !record->header)
        return {};
    const PmImageHeader& hd = *record->header;
    // An unknown type, an empty picture or a stride too short for its width gives an empty
    // reference, before a pixel is read.
    if ((hd.type != PM_IMAGE_BW && hd.type != PM_IMAGE_GREY && hd.type != PM_IMAGE_COLOUR) ||
        hd.width <= 0 || hd.height <= 0 || hd.stride < pm_image_stride(hd.type, hd.width))
        return {};
    // The pixels are converted into a buffer of their own, so the record may be freed afterwards.
    auto pixels = std::make_shared<PixelBuffer>();
    pixels->width = hd.width;
    pixels->height = hd.height;
    pixels->pixels.resize(size_t(hd.width) * size_t(hd.height));
    // Palette entries are stored blue, green, red: the bytes 0x10, 0x20, 0x30 give 0xFF302010.
    auto paletteColour = [&](int i) {
        return 0xFF000000u | uint32_t(hd.palette[i][2]) << 16 | uint32_t(hd.palette[i][1]) << 8 |
               hd.palette[i][0];
    };
    for (int32_t y = 0; y < hd.height; ++y) {
        const uint8_t* row = pm_image_row(record, y);
        uint32_t* out = pixels->pixels.data() + size_t(y) * size_t(hd.width);
        for (int32_t x = 0; x < hd.width; ++x) {
            // Colour rows hold three bytes a pixel, blue first; grey rows hold a palette index.
            // Black and white rows pack eight pixels into a byte with the leftmost in the highest
            // bit, so pixel 10 is bit 5 of byte 1.
            if (hd.type == PM_IMAGE_COLOUR)
                out[x] = 0xFF000000u | uint32_t(row[3 * x + 2]) << 16 |
                         uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
            else if (hd.type == PM_IMAGE_GREY)
                out[x] = paletteColour(row[x]);
            else
                out[x] = paletteColour((row[x / 8] >> (7 - x % 8)) & 1);
        }
    }
    ImageRef ref;
    ref.kind = ImageRef::Kind::Pixels;
    ref.pixels = std::move(pixels);
    return ref;
}

bool setFont(Hwnd h, const Font& f) {
    return mutate(h, DFont, [&](WindowState& w) {
        w.font = f;
        // Marks the font as set by a caller, since the font field has a value in either case.
        w.hasFont = true;
    });
}

Font font(Hwnd h) {
    return read(h, Font{}, [](WindowState& w) { return w.font; });
}

bool setColours(Hwnd h, Rgb text, Rgb background) {
    return mutate(h, DColours | DStyle, [&](WindowState& w) {
        w.textColour = text;
        w.backColour = background;
    });
}

// ---- edits --------------------------------------------------------------------------------

bool setEditLimit(Hwnd h, int characters) {
    return mutate(h, DEdit, [&](WindowState& w) { w.editLimit = std::max(0, characters); });
}

int editLimit(Hwnd h) {
    return read(h, 0, [](WindowState& w) { return w.editLimit; });
}

bool setEditSelection(Hwnd h, int start, int end) {
    // The values are stored as given, because the text may still change; editSelection() fits them
    // to the text when they are read.
    return mutate(h, DEdit, [&](WindowState& w) {
        w.selStart = start;
        w.selEnd = end;
    });
}

std::pair<int, int> editSelection(Hwnd h) {
    return read(h, std::pair<int, int>(0, 0), [](WindowState& w) {
        int len = static_cast<int>(w.text.size());
        // Both ends are held within the present text, and a negative end means its end: for
        // "hello", 0 and -1 read as 0 and 5, and a start of 9 reads as 5. Offsets count bytes of
        // the stored string.
        return std::pair<int, int>(std::clamp(w.selStart, 0, len),
                                   w.selEnd < 0 ? len : std::clamp(w.selEnd, 0, len));
    });
}

bool setReadOnly(Hwnd h, bool readOnly) {
    return mutate(h, DText, [&](WindowState& w) {
        if (readOnly)
            w.style |= ES_READONLY;
        else
            w.style &= ~ES_READONLY;
    });
}

// ---- tabs ---------------------------------------------------------------------------------

int tabInsert(Hwnd h, int index, std::string_view text, const ImageRef& img, std::string_view tip) {
    int at = -1;
    mutate(h, DTabs, [&](WindowState& w) {
        if (w.kind != Kind::Tab)
            return false;
        int n = static_cast<int>(w.tabs.size());
        at = (index < 0 || index > n) ? n : index;
        w.tabs.insert(w.tabs.begin() + at, TabItem{std::string(text), img, std::string(tip)});
        // A tab control without a selection gets its first tab selected. Otherwise the selected
        // tab keeps the selection when it is pushed along: with tab 1 selected, inserting at 0
        // makes it 2.
        if (w.selection < 0)
            w.selection = 0;
        else if (w.selection >= at && n > 0)
            ++w.selection;
        return true;
    });
    return at;
}

int tabCount(Hwnd h) {
    return read(h, -1,
                [](WindowState& w) { return w.kind == Kind::Tab ? int(w.tabs.size()) : -1; });
}

bool tabSelect(Hwnd h, int index) {
    // listSelect() accepts tab controls and checks the index against their tabs.
    return listSelect(h, index);
}

int tabSelection(Hwnd h) {
    return listSelection(h);
}

Rect tabDisplayRect(Hwnd h) {
    // Run on the user-interface thread because it asks a QWidget for its size hint; an empty
    // rectangle is the fallback value.
    return callOnUi<Rect>(
        [h] {
            Rect r = rectInParent(h);
            // The tab bar counts as at least 28 high, also when no widget exists yet. With that
            // height a control at 0, 0, 200, 150 gives the page area 4, 32, 196, 146.
            int bar = 28;
            if (QWidget* w = Backend::instance()->widget(h))
                bar = std::max(bar, w->sizeHint().height());
            return Rect{r.left + 4, r.top + bar + 4, r.right - 4, r.bottom - 4};
        },
        Rect{});
}

std::string tabToolTip(Hwnd h, int index) {
    return read(h, std::string(), [&](WindowState& w) {
        return index >= 0 && index < int(w.tabs.size()) ? w.tabs[index].toolTip : std::string();
    });
}

// ---- tooltips -----------------------------------------------------------------------------

bool setToolTip(Hwnd h, std::string_view text) {
    return mutate(h, DToolTip, [&](WindowState& w) { w.toolTip = std::string(text); });
}

std::string toolTip(Hwnd h) {
    return read(h, std::string(), [](WindowState& w) { return w.toolTip; });
}

bool addToolTipRect(Hwnd h, uint32_t toolId, const Rect& rect, std::string_view text) {
    return mutate(h, 0, [&](WindowState& w) {
        // Adding a known id again replaces its rectangle and text, so callers can repeat the call
        // after a layout change without piling up entries.
        for (ToolRect& t : w.toolRects)
            if (t.id == toolId) {
                t.rect = rect;
                t.text = std::string(text);
                return;
            }
        w.toolRects.push_back(ToolRect{toolId, rect, std::string(text)});
    });
}

std::string toolTipAt(Hwnd h, Point p) {
    Model& m = Model::get();
    // The model is locked directly because the search goes through the window and its children in
    // one go.
    std::lock_guard lock(m.mutex);
    WindowState* w = m.find(h);
    if (!w)
        return {};
    // The window's own rectangles go before its children, and among overlapping ones the first
    // added wins.
    for (const ToolRect& t : w->toolRects)
        if (t.rect.contains(p))
            return t.text;
    // Children are searched from the last to the first, so of two that overlap the later one wins.
    // Hidden children and those without a tip are passed over, and the search goes on to what lies
    // under them.
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        WindowState* c = m.find(*it);
        if (c && (c->style & WS_VISIBLE) && c->rect.contains(p) && !c->toolTip.empty())
            return c->toolTip;
    }
    // The window's own tip is not used as a fallback; toolTip() returns that one.
    return {};
}

} // namespace pm::ui
