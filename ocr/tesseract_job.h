// Tesseract as the engine of a PDF run (searchable PDF) or an OCR run (searchable PDF, plain
// text or hOCR): the pages are recognised in this process and the outputs written into the
// job's folder under the naming rule. A page file is deleted only once the output holding it
// is complete under its final name; when recognition or writing fails the pages stay in the
// run, the user is told why, and the run can be delivered again.
#pragma once

#include "scanrun/window/main_window_panels.h"
#include "settings/job_info.h"

namespace pm::ocr {

// The outputs of the OCR job's format list for Tesseract, by "OutPutType".
enum class TesseractOutput { SearchablePdf = 0, Text = 1, Hocr = 2 };

scanrun::DeliveryOutcome RunTesseractJob(JobInfo& info, JobType job);

// Turns a page file clockwise by `degrees` (90, 180, 270) in place: the turned image is
// written beside it and takes its name only when complete. 0 or an errno value.
int TurnPageFile(const std::string& path, int degrees);

} // namespace pm::ocr
