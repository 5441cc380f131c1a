// The defaults button: the File, COPY, Email and Sorell jobs are restored here; the PDF, OCR
// and Scan jobs by their panels, which also correct their targets.
#include <cstdio>

#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "scanrun/window/main_window_internal.h"
#include "scanrun/window/main_window_panels.h"
#include "scanrun/window/main_window_state.h"
#include "scanrun/window/run_commands.h"
#include "settings/settings_store.h"

namespace pm::scanrun {

using namespace pm::ui;

namespace {

void SelectByData(Hwnd panel, int listId, uint32_t value) {
    Hwnd list = getDlgItem(panel, listId);
    listSelect(list, listFindData(list, value));
}

// "File Path" := "Default File Path" with the folder made; an installation that names no
// default folder gets the documents folder, as a load of an empty "File Path" does.
void RestoreFolder(JobSettings& job) {
    CopyText(job.filePath, job.defaultFilePath);
    ApplyFilePathRule(job.filePath);
}

void RestoreCommonFields(JobSettings& job) {
    job.autoCrop = 0;
    job.autoDeskew = 0;
    job.pad = 4;
    job.pageOrientation = 0;
}

void ShowCropBoxes(Hwnd panel) {
    checkDlgButton(panel, kPanelCrop, BST_UNCHECKED);
    checkDlgButton(panel, kPanelDeskew, BST_UNCHECKED);
    enableItem(panel, kPanelDeskew, false);
}

// File and Email share their panel's layout and their defaults.
void RestoreImageJob(JobType type) {
    JobInfo& info = TheJobInfo();
    JobSettings& job = *info.job(type);
    RestoreCommonFields(job);
    job.outPutType = 0;
    setItemText(TheMainWindow().hwnd(), kDescription, job.description);
    RestoreFolder(job);
    if (Hwnd panel = TheMainWindow().panel(static_cast<int>(type))) {
        SelectByData(panel, kPanelFormat, 0);
        SelectByData(panel, kPanelAllInOne, job.defaultAllPageToOne ? 1 : 0);
        SelectByData(panel, kPanelOrientation, 0);
        setItemText(panel, kPanelFolder, job.filePath);
        setItemInt(panel, kPanelDigits, static_cast<int>(job.pad));
        if (Hwnd spin = getDlgItem(panel, kPanelDigitsSpin))
            setPos(spin, static_cast<int>(job.pad));
        ShowCropBoxes(panel);
        // JPEG output joins no pages.
        enableItem(panel, kPanelAllInOne, false);
        enableItem(panel, kPanelFormatOptions, true);
    }
    job.allPageToOne = 0;
}

void RestoreCopyJob() {
    JobInfo& info = TheJobInfo();
    CopyJobRecord& job = info.copy;
    job.allPageToOne = job.defaultAllPageToOne;
    RestoreCommonFields(job);
    job.fitIn = 0;
    job.center = 0;
    job.copyNumber = 1;
    job.scale = 100;
    setItemText(TheMainWindow().hwnd(), kDescription, job.description);
    RestoreFolder(job);
    Hwnd panel = TheMainWindow().panel(static_cast<int>(JobType::Copy));
    if (!panel)
        return;
    SelectByData(panel, kPanelOrientation, 0);
    setItemInt(panel, 1164, static_cast<int>(job.copyNumber));
    Hwnd slider = getDlgItem(panel, 1121);
    setRange(slider, 100, 400);
    setPos(slider, static_cast<int>(job.scale));
    setTickFrequency(slider, 25);
    setPageSize(slider, 25);
    char scaleText[32];
    std::snprintf(scaleText, sizeof scaleText, "%u.%02u", job.scale / 100, job.scale % 100);
    setItemText(panel, 1057, scaleText);
    enableItem(panel, 1121, true);
    enableItem(panel, 1057, true);
    setItemText(panel, kPanelFolder, job.filePath);
    ShowCropBoxes(panel);
    checkDlgButton(panel, 1165, BST_UNCHECKED);
    checkDlgButton(panel, 1316, BST_UNCHECKED);
    for (int id : {1144, 1013, 1016, 1146, 1158, 1319, 1321, 1323})
        enableItem(panel, id, false);
}

void RestoreSorellJob() {
    JobSettings& job = TheJobInfo().sorell;
    job.autoCrop = 0;
    job.autoDeskew = 0;
    job.pageOrientation = 0;
    setItemText(TheMainWindow().hwnd(), kDescription, job.description);
    if (Hwnd panel = TheMainWindow().panel(static_cast<int>(JobType::Sorell))) {
        SelectByData(panel, kPanelOrientation, 0);
        ShowCropBoxes(panel);
    }
}

} // namespace

void RestoreJobDefaults() {
    const int purpose = Purpose();
    switch (static_cast<JobType>(purpose)) {
    case JobType::Pdf:
    case JobType::Ocr:
    case JobType::Scan:
        if (const auto& restore = TheJobPanelHooks().restoreDefaults)
            restore(purpose);
        break;
    case JobType::File:
    case JobType::Email:
        RestoreImageJob(static_cast<JobType>(purpose));
        break;
    case JobType::Copy:
        RestoreCopyJob();
        break;
    case JobType::Sorell:
        RestoreSorellJob();
        break;
    }
    // `CurrentJob` carries the selected job's settings; the colour mode stays as chosen.
    CopyJobSettings(TheJobInfo(), false, purpose, false);
}

} // namespace pm::scanrun
