// The main window's process-wide state and the operations its parts offer one another.
//
// The main window (main_window.cpp, run_commands.cpp), the preview window
// (preview_window.cpp), the scan thread (scan_thread.cpp) and the preview scan
// (preview_scan.cpp) each implement their part of this header; the job panels live in
// panels/ and are reached through their handles here.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "imaging/pipeline/pipeline_view.h"
#include "platform/ui/types.h"
#include "settings/job_info.h"

namespace pm::scanrun {

// Control ids of the main window.
enum MainControl : int {
    kPreviewPlaceholder = 1031,
    kDeleteButton = 1032,
    kPreviewFrame = 1034,
    kStopButton = 1035,
    kProgressBar = 1036,
    kPercentText = 1037,
    kStatusText = 1038,
    kScanInfo = 1039,
    kCountdownText = 1041,
    kCountdownStop = 1042,
    kModeColor = 1049,
    kModeGray = 1050,
    kModeBw = 1051,
    kRefreshCheck = 1053,
    kDescription = 1057,
    kCloseButton = 1061,
    kPreviewWindow = 1087,
    kPreviewColor = 1088,
    kPreviewGray = 1089,
    kPreviewBw = 1090,
    kLastPageInfo = 1091,
    kExplorerTool = 1108,
    kHelpButton = 1149,
    kScanColor = 1179,
    kScanGray = 1180,
    kScanBw = 1181,
    kPreviewButton = 1214,
    kDeliverButton = 1217,
    kCloseIfEmpty = 1218,
    kJobList = 1289,
    kDefaultsButton = 1300,
    kPanelFrame = 1331,
    kRotate90 = 1337,
    kRotate180 = 1338,
    kRotate270 = 1339,
    kSummaryColor = 1047,
    kSummaryGray = 1048,
    kSummaryBw = 1052,
};

// Control ids shared by the job panels.
enum PanelControl : int {
    kPanelOrientation = 1055,
    kPanelFormat = 1305,
    kPanelAllInOne = 1006,
    kPanelFolder = 1013,
    kPanelBrowse = 1016,
    kPanelDigits = 1321,
    kPanelDigitsSpin = 1323,
    kPanelCrop = 1309,
    kPanelDeskew = 1310,
    kPanelFormatOptions = 1307,
    kPanelPrefix = 1158,
    kPanelScanSettings = 1149,
    kPanelTarget = 1334,
    kPanelEngineOptions = 1335,
    kPanelAppList = 1314,
    kPanelGreyNote = 1362,
};

struct MainWindowState {
    std::atomic<uint32_t> window{0}; // the dialog's handle value, 0 when closed
    std::atomic<bool> open{false};   // `MainWindowOpen`
    std::atomic<bool> alive{false};  // `MainWindowAlive`
    bool everOpened = false;         // the seven jobs were loaded in this process
    std::array<std::atomic<uint32_t>, kJobTypeCount> panels{}; // one per JobType, 0 until shown
    std::atomic<uint32_t> panelFrame{0};
    std::atomic<int32_t> lastScanMode{2}; // `LastScanMode`
    std::atomic<uint32_t> previewWindow{0};
    // `ScanSettingsDialog`: the open scan settings dialog (panels/), 0 when none is open. The
    // tray window ends it at exit and leaves the scanner buttons alone while it is open.
    std::atomic<uint32_t> scanSettingsDialog{0};
    std::atomic<uint32_t> pagesStarted{0}; // page scans started in this process

    ui::Hwnd hwnd() const { return ui::Hwnd{window.load()}; }
    ui::Hwnd panel(int jobType) const {
        return IsJobType(jobType) ? ui::Hwnd{panels[jobType].load()} : ui::Hwnd{};
    }
    ui::Hwnd selectedPanel() const; // the panel of "Purpose"
};

MainWindowState& TheMainWindow();

// ---- main_window.cpp ----------------------------------------------------------------------
// Runs the main window (template 303) modally over the tray window; returns when it closes.
intptr_t RunMainWindow(ui::Hwnd owner);
void ShowJobPanel(int jobType);
void ShowStatusArea(int pageCount, bool busy, bool showScanInfo);
void ShowPageTools(bool previewMode, bool showPageButtons);
void RefreshPageTools(bool showPageButtons);
void ShowModeIndicators();
// Control `id` of the main window (null when it is closed).
ui::Hwnd MainControl(int id);

// ---- scan_thread.cpp ----------------------------------------------------------------------
// Enables or disables a panel's nine common controls.
void SetPanelCommonControls(ui::Hwnd panel, bool enabled);
// The idle state of the selected job's panel after a scan or a preview.
void SetPanelIdleState(int jobType);
// Starts `ScanThread` for the worker its caller claimed (`ClaimScanWorker`); false when it
// could not start (the claim is then still the caller's to give back).
bool StartScanThread();

// The deliveries the scan thread runs page by page (File in a single-image format, COPY),
// filled by the delivery library. An empty hook delivers nothing and leaves the page files
// where they are.
struct PageDeliveryHooks {
    std::function<void(JobInfo&)> saveFilePages;  // `SaveFilePages`
    std::function<void(JobInfo&)> writeTiffPages; // `WriteTiffPages`
    // `RunCopyJob`: takes the pages it printed out of the page list; pages left in it keep
    // the run open for the deliver button.
    std::function<void(JobInfo&)> runCopyJob;
    // Deletes the output file a per-page delivery wrote for the run's last page (the delete
    // command, once that page has left the page list).
    std::function<void(JobInfo&)> deleteLastPageOutput;
};
void SetPageDeliveryHooks(PageDeliveryHooks hooks);
const PageDeliveryHooks& PageDeliveryHooksInstalled();

// ---- worker_thread.cpp --------------------------------------------------------------------
// Stops a running page or preview scan and waits for its thread (shut-down, before any
// library is unloaded). User-interface thread.
void StopScanWorkers();

// ---- preview_scan.cpp ---------------------------------------------------------------------
bool StartPreviewThread();
// Runs the preview thread and keeps the loop running until it ends (the panels' scan
// settings button waits for a due preview this way).
void RunPreviewAndWait();

// ---- preview_window.cpp -------------------------------------------------------------------
enum class PreviewState : int { Preview = 0, Page = 1, Deleted = 2 };

// The images the preview window shows: the shown image, its gamma-corrected copy and the two
// frame copies, in the record the page pipeline reads and replaces (pipeline_view.h). The
// window keeps the fifth, the processed frame image, to itself. The scan and preview threads
// change them only while `ScanBusy` keeps the window's mouse handling away.
using PreviewImages = pm::PreviewImages;
PreviewImages& ThePreviewImages();
// Releases all five images, each once, and the picture drawn from them.
void ReleasePreviewImages();

ui::Hwnd CreatePreviewWindow(ui::Hwnd dialog, int placeholderId);
void SetPreviewPage(double widthInches, double heightInches);
void SetPreviewState(PreviewState state);
PreviewState ThePreviewState();
void CropToFrame();
bool FrameToCrop();
// The two frame copies cut again for the frame as it is, the crop values left alone.
bool CutFrameCopies();
// The whole preview scan, kept so the window can draw it at another size.
void KeepGlassPicture(ImageHandle glass);
// The page the window shows, kept after the run's images let it go.
void KeepPagePicture(ImageHandle page);
void DrawPreviewImage(bool keepFrameImage);
void RepaintPreview(bool erase = false);
// The crop frame in window pixels (left, top, right, bottom).
ui::Rect PreviewCropFrame();
void SetPreviewCropFrame(const ui::Rect& frame);
// Fits the page rectangle to the preview area for a glass or page size in inches.
void FitPageRect(double widthInches, double heightInches);
// The preview window takes its placeholder's new size: the glass or page is fitted again and
// the crop frame placed again from its thousandths of an inch, which do not change.
void ResizePreview();
// The shown page at one image pixel per screen pixel around `at` (window pixels of the fitted
// page), or fitted again. Only a page the run holds can be zoomed; false otherwise.
bool ZoomPreview(bool oneToOne, ui::Point at);
bool PreviewZoomed();
// A zoom key of the main window: Z switches between 1:1 and fitted, 1 zooms, 0 and Escape fit.
bool PreviewZoomKey(uint32_t virtualKey);

} // namespace pm::scanrun
