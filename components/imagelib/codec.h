// File formats: detection, information, loading and saving.
//
// Every loader validates what it reads before it trusts it: a short, truncated or corrupt
// file ends the load with PM_IL_CANNOT_READ and no image. Savers write to an open stream or
// descriptor; file_io.cpp gives them a temporary file and renames it over the final name only
// once everything is written and synced, so a failed save never leaves a partial file there.
#pragma once

#include <cstdint>
#include <cstdio>

#include "components/imagelib/internal.h"
#include "pagemint/abi/records.h"

namespace pm::il {

// A file that carries no resolution loads with this one.
constexpr int32_t kDefaultDpi = 72;

// Format from the first bytes of a file, or PM_FORMAT_DETECT when none is known.
int32_t detect_format(const uint8_t* head, size_t size);

// Slot entry points (path level).
int32_t file_info(const char* path, int32_t* format, PmFileInfo* info);
int32_t load_file(const char* path, int32_t* format, PmImage** image, const Progress& progress);
int32_t save_file(const char* path, int32_t format, int32_t quality, const PmImage* image,
                  const Progress& progress);

// Per format. Loaders read from `file`, positioned at the start. Results are PM_IL_* codes.
int32_t bmp_info(FILE* file, PmFileInfo* info);
int32_t bmp_load(FILE* file, PmImage** image, const Progress& progress);
int32_t bmp_save(FILE* file, const PmImage* image, const Progress& progress);

int32_t jpeg_info(FILE* file, PmFileInfo* info);
int32_t jpeg_load(FILE* file, PmImage** image, const Progress& progress);
int32_t jpeg_save(FILE* file, const PmImage* image, int32_t quality, const Progress& progress);

int32_t png_info(FILE* file, PmFileInfo* info);
int32_t png_load(FILE* file, PmImage** image, const Progress& progress);
int32_t png_save(FILE* file, const PmImage* image, const Progress& progress);

// TIFF works on descriptors: libtiff seeks and, when saving, rewrites its directory.
int32_t tiff_info(const char* path, PmFileInfo* info);
int32_t tiff_load(const char* path, PmImage** image, const Progress& progress);
int32_t tiff_save(int fd, const char* name, const PmImage* image, int32_t quality,
                  const Progress& progress);

// Resolution helpers shared by the codecs.
int32_t dpi_from_per_metre(double perMetre);
int32_t dpi_or_default(double dpi);

// The largest page a loader accepts: A3 at 600 dpi with an inch of margin, either way up. A
// header that claims more is damaged or hostile, and its size alone must not make a loader
// reserve gigabytes before it has read a row.
constexpr int64_t kMaxPageSide = 18 * 600;
constexpr int64_t kMaxPagePixels = int64_t{13 * 600} * (18 * 600);
// Whether a loader may allocate for a width x height image read from `file`, whose format
// packs at most `pixelsPerByte` pixels into one byte of file (0: the file size bounds nothing).
bool page_fits(int64_t width, int64_t height, FILE* file, int64_t pixelsPerByte);

// Rows are reported in bands of this many lines.
constexpr int32_t kProgressRows = 64;

} // namespace pm::il
