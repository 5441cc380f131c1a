#include "settings/job_info.h"

#include <algorithm>
#include <cstring>

namespace pm {

std::string_view JobKeyWord(JobType type) {
    static constexpr std::string_view kWords[kJobTypeCount] = {"PDF",  "OCR",   "File",  "Scan",
                                                               "COPY", "Email", "Sorell"};
    const int index = static_cast<int>(type);
    return IsJobType(index) ? kWords[index] : std::string_view{};
}

JobSettings* JobInfo::job(JobType type) {
    switch (type) {
    case JobType::Pdf:
        return &pdf;
    case JobType::Ocr:
        return &ocr;
    case JobType::File:
        return &file;
    case JobType::Scan:
        return &scan;
    case JobType::Copy:
        return &copy;
    case JobType::Email:
        return &email;
    case JobType::Sorell:
        return &sorell;
    }
    return nullptr;
}

void CopyJobSettings(JobInfo& info, bool toJob, int jobType, bool withMode) {
    JobSettings* record = info.job(jobType);
    if (!record)
        return;
    JobSettings& to = toJob ? *record : info.currentJob;
    const JobSettings& from = toJob ? info.currentJob : *record;
    const int32_t keptMode = to.mode;
    // Assigning through the base type copies the common part only, so the COPY record's
    // further fields stay where they are.
    to = from;
    if (!withMode)
        to.mode = keptMode;
}

JobInfo& TheJobInfo() {
    static JobInfo info{};
    return info;
}

void CopyText(char* field, size_t size, std::string_view text) {
    if (size == 0)
        return;
    size_t n = std::min(text.size(), size - 1);
    // Never leave half of a multi-byte character: back up over continuation bytes.
    if (n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memmove(field, text.data(), n); // the text may come from the field itself
    std::memset(field + n, 0, size - n);
}

} // namespace pm
