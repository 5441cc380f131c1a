// The File job's per-page delivery. A page file is the only copy of a scanned page, so it is
// deleted only once its copy exists, complete and flushed, under its final name; when the
// copy fails the page stays in the run and can be delivered again.
#include "delivery/jobs/file_job.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "delivery/jobs/delivery_failure.h"
#include "delivery/naming/page_numbers.h"
#include "platform/core/file_util.h"
#include "scanrun/state/page_list.h"
#include "scanrun/state/run_state.h"

namespace pm::delivery {

namespace {

int CopyBytes(int from, int to) {
    for (;;) {
        const ssize_t n = ::sendfile(to, from, nullptr, 1 << 30);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EINVAL && errno != ENOSYS)
                return errno;
            break; // no sendfile between these two: plain reads and writes
        }
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += w;
        }
    }
}

bool Exists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

} // namespace

const char* OutputExtension(uint32_t outPutType) {
    switch (outPutType) {
    case 0:
        return "jpg";
    case 2:
        return "png";
    case 3:
    case 4:
        return "tif";
    case 5:
        return "pdf";
    default:
        return "bmp";
    }
}

Claim CopyToOutput(const std::string& source, RunNumbering& numbering) {
    Claim failed;
    const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        failed.error = errno;
        return failed;
    }
    std::string temp;
    const int to = file::createTempIn(numbering.rule().folder, temp);
    if (to < 0) {
        failed.error = errno;
        ::close(from);
        return failed;
    }
    int error = CopyBytes(from, to);
    ::close(from);
    const int syncError = file::syncAndClose(to);
    if (error == 0)
        error = syncError;
    if (error == 0) {
        Claim claim = numbering.publish(temp);
        if (claim.error == 0)
            return claim;
        error = claim.error;
    }
    ::unlink(temp.c_str());
    failed.error = error;
    return failed;
}

bool SaveFilePages(JobInfo& info) {
    JobSettings& job = info.currentJob;
    NameRule rule{job.filePath, job.preFix, OutputExtension(job.outPutType), Rollover::Standard};
    const uint32_t padBefore = job.pad;
    RunNumbering numbering(rule, job.pad);
    StartNumberTable(NumberTable::File, rule);

    const std::vector<std::string> pages = PageFiles(info);
    std::vector<std::string> kept;
    int firstError = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string& page = pages[i];
        if (!Exists(page.c_str()))
            continue; // nothing left to deliver of it
        if (firstError != 0) {
            kept.push_back(page); // the folder refused the page before: keep the order
            continue;
        }
        const Claim claim = CopyToOutput(page, numbering);
        if (claim.error != 0) {
            firstError = claim.error;
            kept.push_back(page);
            continue;
        }
        RecordPageNumber(NumberTable::File, i, claim);
        CopyText(CurrentPagePath, claim.name);
        ::unlink(page.c_str());
    }
    // A roll-over widens the names for good: the job's own record keeps the new width.
    if (job.pad != padBefore)
        info.file.pad = job.pad;

    EmptyPageList(info);
    for (const std::string& page : kept)
        AppendPageFile(info, page);
    if (firstError != 0) {
        ReportDeliveryFailure(kStrCopyFailed, rule.folder, firstError);
        return false;
    }
    ResetDeliveryFailureReport();
    return true;
}

void DeleteLastFileOutput(JobInfo&) {
    DeleteLastRecordedOutput(NumberTable::File);
}

} // namespace pm::delivery
