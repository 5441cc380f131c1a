// The two previews of the scan settings dialog: the frame of the last preview as scanned
// ("Setting Preview OrgImg", the plain view) and as the current settings would make the page
// ("Setting Preview ModifyImg"), both at one image pixel per screen pixel. Dragging one moves
// the other by the same amount, so both show the same spot.
#pragma once

#include "platform/ui/types.h"

namespace pm::panels {

inline constexpr const char* kPlainViewClass = "Setting Preview OrgImg";
inline constexpr const char* kModifiedViewClass = "Setting Preview ModifyImg";
inline constexpr int kPlainViewId = 1094;
inline constexpr int kModifiedViewId = 1095;

// User messages of both views: rebuild from the current settings; the other view's mouse.
inline constexpr uint32_t kRebuildView = ui::WM_USER;
inline constexpr uint32_t kPartnerDown = ui::WM_USER + 1;
inline constexpr uint32_t kPartnerMove = ui::WM_USER + 2;
inline constexpr uint32_t kPartnerUp = ui::WM_USER + 3;

// `CreatePlainView` and `CreateModifiedView`: register the class (replacing an earlier
// registration) and create the view inside the dialog's frame 1092 or 1093, inset by 2
// pixels. Null when the frame is missing.
ui::Hwnd CreatePlainView(ui::Hwnd dialog);
ui::Hwnd CreateModifiedView(ui::Hwnd dialog);
// Destroys both views and unregisters their classes.
void DestroySettingsViews();

ui::Hwnd PlainView();
ui::Hwnd ModifiedView();
// Where the view's picture starts: the image pixel at the view's top-left corner.
ui::Point ViewOffset(ui::Hwnd view);
// The view has a picture (a preview frame exists).
bool ViewHasImage(ui::Hwnd view);

} // namespace pm::panels
