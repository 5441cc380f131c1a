// The main window's commands that make up a run: starting a page scan, deleting, rotating
// and opening the last page, delivering the run and restoring a job's defaults. All of them
// run on the user-interface thread.
#pragma once

#include <cstdint>

namespace pm::scanrun {

// Scan buttons 1179, 1180, 1181 with `ColorMode` 2, 1, 0. Only while `ScanBusy` is clear.
void StartPageScan(int mode);
// The scanner's scan button (WM_USER 1): the colour mode the buttons last chose.
void StartButtonScan();
void DeleteLastPage();
// 90, 180 or 270 degrees.
void RotateLastPage(double angle);
void OpenLastPageInTool();
void DeliverRun();
void RestoreJobDefaults();

// The extension and `PageFileType` of a page's output file by the job in "Purpose" (the
// delete command's table): "bmp"/0, "jpg"/1 or "png"/3.
struct PageFileKind {
    const char* extension;
    uint32_t pageFileType;
};
PageFileKind OutputKindForDelete(int purpose, uint32_t outPutType);

// The save format (a PmFileFormat) and option of a rotated page.
struct RotateSave {
    int32_t format;
    int32_t quality;
};
RotateSave RotateSaveFormat();

} // namespace pm::scanrun
