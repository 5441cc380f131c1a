// Dialog templates and menus in their text form, as the resource library keeps them.
//
// The format follows the resource-script notation that dialog layouts have long been written
// in (DIALOG, BEGIN/END, LTEXT, PUSHBUTTON, CONTROL ...), with pixel coordinates instead of
// dialog units; components/resources/README.md describes it. This parser is shared by the
// window layer (which builds dialogs from it) and the resource generator (which refuses a
// template that does not parse), and depends on nothing but the standard library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/types.h"

namespace pm::ui {

struct ControlTemplate {
    std::string className; // "BUTTON", "STATIC", ... or a registered class
    int id = IDC_STATIC;
    std::string text;
    uint32_t imageId = 0; // icon or bitmap shown from the start (ICON, or IMAGE n)
    Rect rect;            // pixels, in the dialog's client area
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int line = 0; // source line, for messages
};

struct DialogTemplate {
    uint32_t id = 0;
    Rect rect; // position (for top-level dialogs: ignored unless DS_CENTER is clear) and size
    std::string caption;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    Font font; // FONT line; height 0 keeps the layer's default
    std::vector<ControlTemplate> controls;

    const ControlTemplate* control(int controlId) const;
};

struct MenuItemTemplate {
    std::string text; // empty for a separator
    uint32_t id = 0;
    bool separator = false;
    bool grayed = false;
    bool checked = false;
    bool isDefault = false;
    std::vector<MenuItemTemplate> children; // a POPUP's items
    bool popup = false;
};

struct MenuTemplate {
    uint32_t id = 0;
    std::vector<MenuItemTemplate> items;
};

// Results carry every template of the text in source order; on a syntax error `error` holds
// "line N: what" and the templates parsed before it are kept.
struct ParsedResources {
    std::vector<DialogTemplate> dialogs;
    std::vector<MenuTemplate> menus;
    std::string error;
    bool ok() const { return error.empty(); }
};

ParsedResources parseResourceText(std::string_view text);

// One template of a text that holds a single DIALOG (or MENU) block, as the resource library
// hands them out; nullopt with `error` set when it does not parse.
std::optional<DialogTemplate> parseDialogTemplate(std::string_view text,
                                                  std::string* error = nullptr);
std::optional<MenuTemplate> parseMenuTemplate(std::string_view text, std::string* error = nullptr);

// The numeric value of a style name used in templates ("WS_VISIBLE", "BS_ICON", ...).
std::optional<uint32_t> styleValue(std::string_view name);

// Checks that a dialog makes sense beyond its syntax: control ids unique (IDC_STATIC
// excepted), every control inside the dialog with a positive size. Returns the problems found.
std::vector<std::string> checkDialogTemplate(const DialogTemplate& dialog);

} // namespace pm::ui
