// The output files of an OCR delivery: named by the job's rule, and each page's number kept in
// a number table once its result exists, so that the delete command removes the file this
// delivery wrote for the run's last page and nothing else.
#pragma once

#include <cstddef>
#include <string>

#include "delivery/naming/output_name.h"
#include "delivery/naming/page_numbers.h"
#include "settings/job_info.h"

namespace pm::ocr {

// The names of one program run's outputs; starts the OCR number table over.
class OcrOutputs {
  public:
    OcrOutputs(JobInfo& info, const std::string& folder, const std::string& extension);
    // The first free name of the rule (a look: the program writes it).
    std::string next();
    // The output last named by next() now exists; its pages start at `page`.
    void record(size_t page);
    // Gives the finished file `temp` (in the rule's folder) the next free name and records it.
    delivery::Claim publish(const std::string& temp, size_t page);

  private:
    delivery::RunNumbering numbering_;
};

// Which table the last OCR delivery filled, and whether each of its outputs holds a single
// page of the run (a document of several pages is never the last page's own to delete).
void NoteOcrOutputs(delivery::NumberTable table, bool onePagePerOutput);
void NoteOcrOutputs(delivery::NumberTable table, const JobInfo& info);
// The delete command after an OCR delivery: deletes the last page's output.
void DeleteLastOcrOutput();

} // namespace pm::ocr
