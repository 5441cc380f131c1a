/*
 * Names and numbers the files of an OCR delivery and remembers, in one lock-guarded record shared
 * by the program, which number table the latest delivery used. Creating an OcrOutputs restarts the
 * OCR table and fills that record, which DeleteLastOcrOutput consults later.
 */
#include "ocr/ocr_outputs.h"

#include <mutex>

#include "scanrun/state/page_list.h"

namespace pm::ocr {

namespace {

struct LastDelivery {
    std::mutex lock;
    delivery::NumberTable table = delivery::NumberTable::Ocr;
    bool onePagePerOutput = false;
};

LastDelivery& Last() {
    static LastDelivery last;
    return last;
}

} // namespace

OcrOutputs::OcrOutputs(JobInfo& info, const std::string& folder, const std::string& extension)
    : numbering_({folder, info.currentJob.preFix, extension, delivery::Rollover::Standard},
                 info.currentJob.pad) {
    delivery::StartNumberTable(delivery::NumberTable::Ocr, numbering_.rule());
    NoteOcrOutputs(delivery::NumberTable::Ocr, info);
}

std::string OcrOutputs::next() {
    return numbering_.findFree();
}

// Takes the number left by the latest next(), so it has to be called before next() moves on to
// another name.
void OcrOutputs::record(size_t page) {
    delivery::Claim claim;
    claim.number = numbering_.number();
    claim.digits = numbering_.digits();
    delivery::RecordPageNumber(delivery::NumberTable::Ocr, page, claim);
}

delivery::Claim OcrOutputs::publish(const std::string& temp, size_t page) {
    const delivery::Claim claim = numbering_.publish(temp);
    if (claim.error == 0)
        delivery::RecordPageNumber(delivery::NumberTable::Ocr, page, claim);
    return claim;
}

void NoteOcrOutputs(delivery::NumberTable table, bool onePagePerOutput) {
    LastDelivery& last = Last();
    std::lock_guard guard(last.lock);
    last.table = table;
    last.onePagePerOutput = onePagePerOutput;
}

void NoteOcrOutputs(delivery::NumberTable table, const JobInfo& info) {
    // Three pages joined into one file give false, a single page gives true. The page list must
    // still be filled when this runs.
    NoteOcrOutputs(table, !info.currentJob.allPageToOne || PageFiles(info).size() <= 1);
}

void DeleteLastOcrOutput() {
    LastDelivery& last = Last();
    std::lock_guard guard(last.lock);
    // For a joined document the command deletes nothing.
    if (last.onePagePerOutput)
        delivery::DeleteLastRecordedOutput(last.table);
}

} // namespace pm::ocr
