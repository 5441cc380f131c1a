// The scan settings dialog (template 193): resolution, descreening, brightness, contrast,
// gamma and saturation of each colour mode, and continuous scanning, edited in `CurrentJob`
// and the program settings with a before-and-after preview of the last preview scan.
#pragma once

#include "platform/ui/types.h"
#include <cstdint>

namespace pm::panels {

// Control ids of the dialog and its pages.
enum ScanSettingsControl : int {
    kSettingsTab = 1082,
    kSettingsArrow = 1109,
    kSettingsPlainLabel = 1134,
    kSettingsModifiedLabel = 1136,
    kSettingsFolder = 1184,
    kSettingsHelp = 1065,
    kSettingsOk = 1199,
    kSettingsBrowse = 3012,
    kSettingsClearFolder = 1209,
    kPageResolutionText = 1067,
    kPageResolutionList = 1068,
    kPageDescreen = 1070,
    kPageBrightness = 1074,
    kPageBrightnessText = 5003,
    kPageContrast = 1076,
    kPageContrastText = 5005,
    kPageGamma = 1079,
    kPageGammaText = 5007,
    kPageSaturation = 1080, // the Gray page's "Auto Density" check box has the same id
    kPageSaturationText = 1188,
    kPageDefaults = 1081,
    kPageContinue = 1323,
    kPageInterval = 1057,
    kPageIntervalSpin = 1058,
};

// Runs the dialog modally over `owner`; 1 for OK, 0 for Cancel, -1 without its template.
// OK leaves the edits in `CurrentJob` for the panel to copy back; Cancel puts back what
// `CurrentJob` and the continuous-scanning settings held when it opened.
intptr_t RunScanSettingsDialog(ui::Hwnd owner);

// The open dialog once its pages and previews exist, null when none is open (the tray window
// reads `ScanSettingsDialog` from the main window's state, set from the dialog's first moment).
ui::Hwnd ScanSettingsDialog();
// The page of tab 0..3 of the open dialog.
ui::Hwnd ScanSettingsPage(int tab);

} // namespace pm::panels
