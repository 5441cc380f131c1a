/*
 * Joins the tray window to the main window through a table of callbacks, so the shell calls the
 * scanning code without including its headers. Building the table first installs the panels,
 * deliveries and OCR, so that is done before any hook can run. The hooks capture nothing: each
 * call reads the one shared main window object or the global scan flags at that moment.
 */
#include "app/main_window_hooks.h"

#include "delivery/copy/copy_job.h"
#include "delivery/handoff/image_handoffs.h"
#include "delivery/jobs/install.h"
#include "ocr/discovery.h"
#include "ocr/ocr_dispatch.h"
#include "panels/job_panels.h"
#include "platform/core/system.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_state.h"
#include "settings/settings_store.h"
#include "shell/libraries.h"

namespace pm::app {

pm::shell::MainWindowHooks MainWindowHooks() {
    panels::InstallJobPanels();
    delivery::InstallCopyDelivery();
    delivery::InstallDeliveries();
    delivery::InstallHandOffs();
    ocr::InstallOcrDelivery();
    ocr::ProbeFineReader7();
    pm::shell::MainWindowHooks hooks;
    // A run is a whole book: the memory freed by one page is kept for the next until the
    // window closes. Then the program idles in the tray, maybe for hours, and gives it back.
    hooks.run = [](ui::Hwnd tray) {
        // Repeated at each opening, because the previous one ended with returnFreedMemory and the
        // call in main happens just once.
        sys::keepFreedMemory();
        scanrun::RunMainWindow(tray);
        shell::ReleaseKeptMemory();
        sys::returnFreedMemory();
    };
    hooks.window = [] { return scanrun::TheMainWindow().hwnd(); };
    hooks.open = [] { return scanrun::TheMainWindow().open.load(); };
    hooks.everOpened = [] { return scanrun::TheMainWindow().everOpened; };
    hooks.saveAllJobs = [] {
        // Job types are numbered from 0 without gaps, so the index itself names the job to save.
        for (int job = 0; job < kJobTypeCount; ++job)
            SaveJobSettings(TheJobInfo(), job);
    };
    hooks.scanSettingsDialog = [] {
        return ui::Hwnd{scanrun::TheMainWindow().scanSettingsDialog.load()};
    };
    hooks.scanBusy = [] { return ScanBusy.load(); };
    hooks.continueScanPending = [] { return ContinueScanPending.load(); };
    hooks.lastScanMode = [] {
        return static_cast<int>(scanrun::TheMainWindow().lastScanMode.load());
    };
    hooks.savedPageCount = [] { return static_cast<int>(SavedPageCounter.load()); };
    hooks.pagesStarted = [] {
        return static_cast<int>(scanrun::TheMainWindow().pagesStarted.load());
    };
    hooks.stopWorkers = [] { scanrun::StopScanWorkers(); };
    return hooks;
}

} // namespace pm::app
