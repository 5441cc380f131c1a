// The target and format lists of the PDF, OCR, File, Scan, Email and Sorell panels, the
// option buttons they enable, and what choosing a target or a format changes.
#include "panels/panel_targets.h"

#include "scanrun/state/page_naming.h"

#include "delivery/apps/scan_targets.h"
#include "panels/job_availability.h"
#include "panels/ocr_presence.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"
#include "scanrun/window/main_window_state.h"
#include "settings/program_settings.h"

namespace pm::panels {

using namespace pm::ui;
using namespace pm::scanrun;

namespace {

constexpr uint32_t kStrDesktopDefault = 612;

// These jobs share the image format list, and for them the format, not the target, decides which
// option buttons are enabled.
bool IsImageJob(JobType job) {
    return job == JobType::File || job == JobType::Email || job == JobType::Scan;
}

// Targets 0 to 3 are built-in programs, looked up on the machine. From 4 on, the number is a user
// entry's slot plus 4, so slot 2 is target 6. The slot is compared rather than the position in
// `apps`, because the two need not match.
bool ScanTargetAvailable(uint32_t target, const std::vector<ScanApplication>& apps) {
    if (target < 4)
        return delivery::FindKnownTarget(static_cast<int>(target));
    for (const ScanApplication& app : apps)
        if (static_cast<uint32_t>(app.slot) + 4 == target)
            return true;
    return false;
}

} // namespace

// A target that is still available is left alone, and so is the record when there is neither a
// built-in program nor a user entry to replace it with.
void FixScanTarget(JobSettings& job) {
    const auto apps = ScanApplications();
    if (ScanTargetAvailable(job.target, apps))
        return;
    // -1 means that no built-in program was found; the loop ends at the first one that is.
    int known = -1;
    for (int target = 0; target < 4 && known < 0; ++target)
        if (delivery::FindKnownTarget(target))
            known = target;
    // A built-in target: the first built-in one found, else the last user entry; a user
    // target: the first user entry, else the first built-in one.
    if (job.target < 4) {
        // With no built-in program and user entries in slots 0 and 2, a stored target 1 becomes 6,
        // the last entry, while a missing user target 5 becomes 4, the first.
        if (known >= 0)
            job.target = static_cast<uint32_t>(known);
        else if (!apps.empty())
            job.target = static_cast<uint32_t>(apps.back().slot) + 4;
    } else if (!apps.empty()) {
        job.target = static_cast<uint32_t>(apps.front().slot) + 4;
    } else if (known >= 0) {
        job.target = static_cast<uint32_t>(known);
    }
}

void FixTargets(JobType job) {
    const EngineSet engines = InstalledEngines();
    switch (job) {
    case JobType::Pdf:
        EditJob(job, [&](JobSettings& j) { FixPdfTarget(j, engines); });
        break;
    case JobType::Ocr:
        EditJob(job, [&](JobSettings& j) { FixOcrTarget(j, engines); });
        break;
    case JobType::Scan: {
        // The target is settled first because the PDF test below goes by its final number. A
        // vanished user entry that was replaced by built-in target 0 therefore loses its PDF
        // output too.
        EditJob(job, [](JobSettings& j) { FixScanTarget(j); });
        // Without an application that takes PDF, a stored PDF output becomes JPEG.
        JobSettings& record = Record(job);
        if (record.outPutType == 5 && record.target < 4)
            EditJob(job, [](JobSettings& j) { j.outPutType = 0; });
        break;
    }
    default:
        break;
    }
}

// The stored target is only passed on as the selection and is not corrected here; FixTargets does
// that.
void FillTargetList(Hwnd panel, JobType job) {
    const EngineSet engines = InstalledEngines();
    const JobSettings& record = Record(job);
    switch (job) {
    case JobType::Pdf:
        FillList(panel, kPanelTarget, StringItems(PdfTargets(engines)), record.target);
        break;
    case JobType::Ocr:
        FillList(panel, kPanelTarget, StringItems(OcrTargets(engines)), record.target);
        break;
    case JobType::Scan: {
        // `FillTargetCombo`: the known programs found (strings 154 to 157, the desktop's
        // default application in place of 155 where no program is named), then the user's.
        const auto apps = ScanApplications();
        std::vector<ListItem> items;
        for (int target = 0; target < 4; ++target)
            if (delivery::FindKnownTarget(target)) {
                const bool desktop = target == 1 && delivery::If42leIsDesktopDefault();
                items.push_back({loadString(desktop ? kStrDesktopDefault : 154 + target),
                                 static_cast<uint32_t>(target)});
            }
        for (const ScanApplication& app : apps)
            items.push_back({app.name, static_cast<uint32_t>(app.slot) + 4});
        FillList(panel, kPanelTarget, items, record.target);
        // With no program to send to, the list is empty and is disabled.
        enableItem(panel, kPanelTarget, !items.empty());
        break;
    }
    case JobType::Sorell:
        FillList(panel, kPanelTarget, {{TheProgramSettings().sorellName, 0}}, 0);
        break;
    default:
        break;
    }
}

// The stored target picks the list, so a new target must be in the record before this is called.
// For the scan job, targets from 4 on are user entries, and just these can add PDF. The grey note
// is refreshed here as well, since it depends on the output.
void FillFormatList(Hwnd panel, JobType job) {
    const JobSettings& record = Record(job);
    const bool scanPdf = job == JobType::Scan && record.target >= 4;
    FillList(panel, kPanelFormat,
             FormatItems(job, record.target, InstalledEngines(), record.supportPdf != 0, scanPdf),
             record.outPutType);
    ShowGreyNote(panel, job);
}

// A JPEG page file cannot hold black and white: while the job keeps its pages as JPEG the
// panel says that black-and-white pages go in grey, before the user scans one.
void ShowGreyNote(Hwnd panel, JobType job) {
    const bool jpeg =
        PageFormatOf(static_cast<uint16_t>(job), Record(job).outPutType) == PageFormatJpeg;
    showItem(panel, kPanelGreyNote, jpeg);
}

// PDF and OCR buttons follow the target, while those of the image jobs follow the format. This is
// why ChooseFormat refreshes them for image jobs only.
void EnableOptionButtons(Hwnd panel, JobType job) {
    const EngineSet engines = InstalledEngines();
    const JobSettings& record = Record(job);
    switch (job) {
    case JobType::Pdf:
        enableItem(panel, kPanelFormatOptions, PdfFormatOptionsEnabled(record.target));
        enableItem(panel, kPanelEngineOptions, PdfEngineOptionsEnabled(record.target, engines));
        enableItem(panel, kPanelAllInOne, true);
        break;
    case JobType::Ocr:
        // Target 0 is the one OCR target for which FormatOptionsTemplate returns a dialog.
        enableItem(panel, kPanelFormatOptions, record.target == 0);
        enableItem(panel, kPanelEngineOptions, OcrEngineOptionsEnabled(record.target, engines));
        enableItem(panel, kPanelAllInOne, true);
        break;
    case JobType::File:
    case JobType::Email:
    case JobType::Scan:
        enableItem(panel, kPanelFormatOptions, ImageFormatHasOptions(record.outPutType));
        EnableAllInOne(panel, job);
        break;
    default:
        break;
    }
}

// A format that cannot join pages also clears the setting, in the record and in the list, so that
// a disabled list does not go on showing or applying an earlier choice. Going back to a joining
// format enables the list but does not bring the old choice back.
void EnableAllInOne(Hwnd panel, JobType job) {
    const bool joins = ImageFormatJoinsPages(Record(job).outPutType);
    if (!joins) {
        EditJob(job, [](JobSettings& j) { j.allPageToOne = 0; });
        // The item is found by its data value 0, not by its position in the list.
        listSelect(getDlgItem(panel, kPanelAllInOne),
                   listFindData(getDlgItem(panel, kPanelAllInOne), 0));
    }
    enableItem(panel, kPanelAllInOne, joins);
}

void ChooseFormat(Hwnd panel, JobType job) {
    const uint32_t value = SelectedValue(panel, kPanelFormat, Record(job).outPutType);
    EditJob(job, [value](JobSettings& j) { j.outPutType = value; });
    ShowGreyNote(panel, job);
    if (IsImageJob(job)) {
        // Value 4 is the uncompressed TIFF of FormatItems. Only the email job resets `tifQuality`
        // for it; File and Scan keep theirs.
        if (job == JobType::Email && value == 4)
            EditJob(job, [](JobSettings& j) { j.tifQuality = 0; });
        EnableOptionButtons(panel, job);
    }
}

// The new target is stored first, then the settings that depend on it are adjusted, and the lists
// are refilled last because they read the record. Refilling earlier would show values that are
// about to change.
void ChooseTarget(Hwnd panel, JobType job) {
    const uint32_t value = SelectedValue(panel, kPanelTarget, Record(job).target);
    EditJob(job, [value](JobSettings& j) { j.target = value; });
    const EngineSet engines = InstalledEngines();
    switch (job) {
    case JobType::Pdf:
        EditJob(job, [value](JobSettings& j) {
            if (value == 0 || value == 2 || value == 4 || value == kTesseractTarget)
                j.outPutType = 0;
            // OrientationValues does not offer 5 for these targets, so it is dropped before the
            // orientation list is refilled.
            if ((value == 0 || value == 2 || value == 3) && j.pageOrientation == 5)
                j.pageOrientation = 0;
        });
        break;
    case JobType::Ocr:
        EditJob(job, [value, &engines](JobSettings& j) {
            // A format number means something else under another target: 3 is the Excel workbook
            // for target 1 but the searchable PDF for target 0. A 3 or 4 carried over to target 0
            // therefore starts again at 0.
            if (value == 0 && (j.outPutType == 3 || j.outPutType == 4))
                j.outPutType = 0;
            // Reads `j.target`, so it relies on the new target having been stored above.
            FixOcrOutput(j, engines);
            if (value >= 1 && value <= 3 && j.pageOrientation == 5)
                j.pageOrientation = 0;
        });
        break;
    case JobType::Scan:
        // For the scan job the target decides only whether PDF is in the format list. The option
        // buttons go by the format and the orientation values are the same for each target, so
        // neither is refreshed.
        FillFormatList(panel, job);
        return;
    default:
        return;
    }
    FillFormatList(panel, job);
    EnableOptionButtons(panel, job);
    FillOrientationList(panel, job);
}

} // namespace pm::panels
