// The per-page number tables: for each page a delivery wrote, the number its output received,
// with the rule of the run that wrote it, so that a later step (the delete command, the
// e-mail and application hand-offs) rebuilds that file's name exactly, whatever the job's
// folder, prefix or digit count are by then.
//
// Written by the delivery that runs (scan thread or delivery worker), read by the
// user-interface thread once the delivery is over; one lock guards them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "delivery/naming/output_name.h"

namespace pm::delivery {

// One table per writer; the TIFF writer's table also serves the e-mail and application jobs.
// The OCR programs' outputs have a table of their own.
enum class NumberTable { File, Pdf, Tiff, Ocr };

// Starts the table over for a new run of its delivery under `rule`.
void StartNumberTable(NumberTable table, const NameRule& rule);
// Records that page `page` (index in the run; 0 for a single document) got `claim`.
void RecordPageNumber(NumberTable table, size_t page, const Claim& claim);
// The number recorded for `page`, 0 when none.
uint16_t PageNumber(NumberTable table, size_t page);
// The output name of `page` rebuilt from its number and its run's rule ("" when none).
std::string PageOutputName(NumberTable table, size_t page);
// How many pages the table's current run has recorded (the highest index + 1).
size_t RecordedPages(NumberTable table);
// Forgets `page` (its file is gone).
void ForgetPageNumber(NumberTable table, size_t page);
// The delete command's step once the run's last page has left the page list: deletes the
// output recorded for the table's last page and forgets it. False when there was none.
bool DeleteLastRecordedOutput(NumberTable table);

} // namespace pm::delivery
