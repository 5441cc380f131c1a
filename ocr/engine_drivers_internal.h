// Helpers the OCR program drivers share.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "settings/job_info.h"

namespace pm::ocr {

bool Exists(const std::string& path);
void Pause(int milliseconds);
// Tells the user why `program` did not deliver (the pages stay in the run); returns false.
bool FailWith(const std::string& program, const std::string& what);
// Runs one command for `pages` pages; true when it ended well and left `output` ("" when the
// program keeps its result itself). Tells the user otherwise.
bool RunChecked(const std::vector<std::string>& argv, int pages, const std::string& output);
// Delivers the run's pages one at a time; at the first failure that page and the ones after
// it stay in the run.
bool PerPage(JobInfo& info, const std::function<bool(const std::string&, size_t)>& deliverOne);
void DeleteAll(const std::vector<std::string>& pages);
// Every page of the run was delivered: the page list is emptied (the caller ends the run).
bool Delivered(JobInfo& info);
// "All Page to One": `run` gets all pages at once; otherwise one page at a time (PerPage).
// `run` is also given the index of the first page it gets.
bool OneOrEachPage(JobInfo& info,
                   const std::function<bool(const std::vector<std::string>&, size_t)>& run);

} // namespace pm::ocr
