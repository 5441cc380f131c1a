// The persisted fields of a job as (name, value) pairs, so two jobs compare with a readable
// difference, and a filler that gives every persisted field a value of its own.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "settings/job_info.h"

namespace pm::test {

using FieldList = std::vector<std::pair<std::string, std::string>>;

// Writes the fields in a fixed order, so two lists can be compared element by element and a
// difference shows up with its name. Names that occur in several hive keys get a prefix, such as
// "Color Gamma" and "Gray Gamma". `type` must be the job's own type, as it decides whether the
// Readiris fields are part of the list.
inline FieldList SavedFields(const JobSettings& j, JobType type) {
    // Numbers and character arrays alike become strings of their own, so the list stays valid when
    // the job record changes or goes away.
    FieldList f = {
        {"Last Scan Is Odd", std::to_string(j.lastScanIsOdd)},
        {"Mode", std::to_string(j.mode)},
        {"PDF Quality", std::to_string(j.pdfQuality)},
        {"Tif Quality", std::to_string(j.tifQuality)},
        {"JPEG Quality", std::to_string(j.jpegQuality)},
        {"Apply Frame Mask", std::to_string(j.applyFrameMask)},
        {"Target", std::to_string(j.target)},
        {"OutPutType", std::to_string(j.outPutType)},
        {"All Page to One", std::to_string(j.allPageToOne)},
        {"Page Orientation", std::to_string(j.pageOrientation)},
        {"AutoCrop", std::to_string(j.autoCrop)},
        {"AutoDeskew", std::to_string(j.autoDeskew)},
        {"Pad", std::to_string(j.pad)},
        {"Descreen", std::to_string(j.descreen)},
        {"File Format", std::to_string(j.fileFormat)},
        {"PreFix", j.preFix},
        {"File Path", j.filePath},
        {"Tesseract Language", j.tesseractLanguage},
        {"Color Resolution", std::to_string(j.color.resolution)},
        {"Color Descreen", std::to_string(j.color.descreen)},
        {"Color Brightness", std::to_string(j.color.brightness)},
        {"Color Contrast", std::to_string(j.color.contrast)},
        {"Color Baohe", std::to_string(j.color.baohe)},
        {"Color Gamma", std::to_string(j.color.gamma)},
        {"Gray Resolution", std::to_string(j.gray.resolution)},
        {"Gray Descreen", std::to_string(j.gray.descreen)},
        {"Gray Brightness", std::to_string(j.gray.brightness)},
        {"Gray Contrast", std::to_string(j.gray.contrast)},
        {"Gray Gamma", std::to_string(j.gray.gamma)},
        {"BW Resolution", std::to_string(j.bw.resolution)},
        {"BW Brightness", std::to_string(j.bw.brightness)},
    };
    // The other jobs have no Readiris key, so whatever their records hold in these fields is left
    // out and cannot cause a difference.
    if (type == JobType::Pdf || type == JobType::Ocr) {
        const std::pair<const char*, uint16_t> readiris[] = {
            {"Purpose", j.purpose},
            {"Numeric", j.numeric},
            {"BookMark", j.bookMark},
            {"Include Graphics", j.includeGraphics},
            {"Retain color text", j.retainColorText},
            {"Merge paragraphs", j.mergeParagraphs},
            {"Black and white", j.blackAndWhite},
            {"Retain or Reduce", j.retainOrReduce},
            {"Reduce dpi", j.reduceDpi},
            {"Page deskew", j.pageDeskew},
        };
        for (const auto& [name, value] : readiris)
            f.emplace_back(std::string("Readiris ") + name, std::to_string(value));
    }
    return f;
}

// Gives every persisted field of a job a value that differs from its default and from the
// same field of the other jobs (`seed` is the job type).
inline void FillJob(JobSettings& j, int seed, const std::string& folder) {
    // Plain switches like this one are 1 for every seed, which tells a loaded record from a zeroed
    // one; the seeded values below tell the jobs apart.
    j.lastScanIsOdd = 1;
    CopyText(j.tesseractLanguage, seed % 2 ? "deu+eng" : "fra");
    // Stays within 0 to 2, so seeds 0, 3 and 6 share mode 0.
    j.mode = seed % 3;
    // The three qualities start one apart, so they differ within a job and a mix-up of their value
    // names shows: seed 2 gives 3, 4 and 5.
    j.pdfQuality = static_cast<uint16_t>(1 + seed);
    j.tifQuality = static_cast<uint16_t>(2 + seed);
    j.jpegQuality = static_cast<uint16_t>(3 + seed);
    j.applyFrameMask = 1;
    j.target = 10 + seed;
    j.outPutType = 20 + seed;
    j.allPageToOne = 1;
    // Gives 1 to 5 and never 0; seed 5 starts again at 1.
    j.pageOrientation = static_cast<uint16_t>(seed % 5 + 1);
    j.autoCrop = 1;
    j.autoDeskew = 1;
    // Gives 5 to 8, which avoids 4, the fallback for an absent or unusable Pad.
    j.pad = 5 + seed % 4;
    j.descreen = 1;
    j.fileFormat = 3;
    CopyText(j.preFix, "Prefix" + std::to_string(seed));
    // Gives paths like folder/job3/ with the closing slash. `folder` has to be short enough for
    // the whole path to fit the record's 260 bytes.
    CopyText(j.filePath, folder + "/job" + std::to_string(seed) + "/");
    // These lists fill the members by position, so they must follow any change in the order of the
    // struct's members. The resolutions start at 600, 400 and 200, which keeps the three colour
    // modes apart: seed 2 gives 602, 402 and 202.
    j.color = {600u + seed, 7 + seed, 1 + seed, -100 + seed, 50 - seed, 180 + seed, 0};
    j.gray = {400u + seed, 0, 2 + seed, -99 + seed, 42 + seed, 90 + seed, 0};
    j.bw = {200u + seed, -100 + seed};
    // The Readiris fields are filled for every job, though SavedFields lists them for PDF and OCR
    // only.
    j.purpose = static_cast<uint16_t>(seed + 1);
    j.numeric = 1;
    j.bookMark = 1;
    j.includeGraphics = static_cast<uint16_t>(seed % 2);
    j.retainColorText = 1;
    // Runs opposite to includeGraphics: even seeds give 0 there and 1 here, odd seeds the reverse,
    // so swapping the two is noticed.
    j.mergeParagraphs = static_cast<uint16_t>(1 - seed % 2);
    j.blackAndWhite = 1;
    j.retainOrReduce = 2;
    j.reduceDpi = 150;
    j.pageDeskew = 1;
}

} // namespace pm::test
