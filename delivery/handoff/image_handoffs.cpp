// The Email and Scan jobs hand files to other programs, so the files must exist complete under
// their final names first: each page is copied by the naming rule's atomic claim, and only the
// names actually written are attached or opened. A page file is deleted once its copy exists
// (for the Email job too: a page kept in the scan folder after its copy would only be left
// behind there, since it is no longer in the run).
#include "delivery/handoff/image_handoffs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "delivery/apps/scan_targets.h"
#include "delivery/copy/copy_job.h"
#include "delivery/handoff/sorell.h"
#include "delivery/jobs/delivery_failure.h"
#include "delivery/jobs/document_jobs.h"
#include "delivery/jobs/file_job.h"
#include "delivery/mail/send_mail.h"
#include "platform/ui/controls.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/run_state.h"
#include "scanrun/window/main_window_panels.h"
#include "scanrun/window/main_window_state.h"

namespace pm::delivery {

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The job panel shows the digit count a roll-over may have widened.
void ShowPad(const JobInfo& info) {
    char pad[16];
    std::snprintf(pad, sizeof pad, "%d", static_cast<int>(info.currentJob.pad));
    ui::setItemText(scanrun::TheMainWindow().panel(info.purpose), 1321, pad);
}

std::string JoinForMail(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ";") + name;
    return list;
}

bool Is(const JobInfo& info, JobType type) {
    return info.purpose == static_cast<uint16_t>(type);
}

} // namespace

std::vector<std::string> CopyRunPages(JobInfo& info, const NameRule& rule, NumberTable table) {
    JobSettings& job = info.currentJob;
    const uint32_t padBefore = job.pad;
    RunNumbering numbering(rule, job.pad);
    StartNumberTable(table, rule);
    std::vector<std::string> names, kept;
    int firstError = 0;
    const std::vector<std::string> pages = PageFiles(info);
    for (size_t i = 0; i < pages.size(); ++i) {
        if (!Exists(pages[i]))
            continue;
        if (firstError != 0) {
            kept.push_back(pages[i]);
            continue;
        }
        const Claim claim = CopyToOutput(pages[i], numbering);
        if (claim.error != 0) {
            firstError = claim.error;
            kept.push_back(pages[i]);
            continue;
        }
        RecordPageNumber(table, i, claim);
        names.push_back(claim.name);
        ::unlink(pages[i].c_str());
    }
    if (job.pad != padBefore)
        if (JobSettings* record = info.job(info.purpose))
            record->pad = job.pad;
    EmptyPageList(info);
    for (const std::string& page : kept)
        AppendPageFile(info, page);
    RunPageCount = static_cast<uint16_t>(kept.size());
    if (kept.empty())
        PageNameCounter = 0;
    if (firstError != 0)
        ReportDeliveryFailure(kStrCopyFailed, rule.folder, firstError);
    return names;
}

bool RunEmailImages(JobInfo& info) {
    const JobSettings& job = info.currentJob;
    const NameRule rule{job.filePath, job.preFix, OutputExtension(job.outPutType),
                        Rollover::Standard};
    const std::vector<std::string> names = CopyRunPages(info, rule, NumberTable::Tiff);
    if (!names.empty())
        SendMailAttachments(static_cast<int>(names.size()), JoinForMail(names));
    ShowPad(info);
    return info.outputCount == 0;
}

bool RunScanImages(JobInfo& info) {
    const JobSettings& job = info.currentJob;
    const NameRule rule{job.filePath, job.preFix, OutputExtension(job.outPutType),
                        Rollover::ScanApplication};
    const std::vector<std::string> names = CopyRunPages(info, rule, NumberTable::Tiff);
    if (!names.empty() && ScanAppsAvailable())
        LaunchScanFiles(info, names);
    ShowPad(info);
    return info.outputCount == 0;
}

void InstallHandOffs() {
    scanrun::JobPanelHooks hooks = scanrun::TheJobPanelHooks();
    auto next = hooks.deliver;
    hooks.deliver = [next](JobInfo& info) -> scanrun::DeliveryOutcome {
        const bool images = info.currentJob.outPutType <= 2;
        if (Is(info, JobType::Email) && images)
            return {(RunEmailImages(info), true), false};
        if (Is(info, JobType::Scan) && images)
            return {(RunScanImages(info), true), false};
        if (Is(info, JobType::Sorell))
            return {RunSorellJob(info), false};
        if (Is(info, JobType::Copy)) {
            // Pages the printer refused earlier: another try.
            RunCopyJob(info);
            return {true, false};
        }
        return next ? next(info) : scanrun::DeliveryOutcome{};
    };
    scanrun::SetJobPanelHooks(std::move(hooks));
    SetDocumentHandOff(
        [](JobInfo& info, int jobType, const std::vector<std::string>& names, int pages) {
            if (jobType == static_cast<int>(JobType::Email))
                SendMailAttachments(pages, JoinForMail(names));
            else if (jobType == static_cast<int>(JobType::Scan) && ScanAppsAvailable())
                LaunchScanFiles(info, names);
        });
}

} // namespace pm::delivery
