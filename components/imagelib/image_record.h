// Allocation of the image record (pagemint/abi/image.h), shared by the image library and the
// KARST library so that either may release what the other made.
//
// One malloc block holds the handle, the header with its bitmap header and colour table, and
// the rows: the handle sits at the start, the header 64 bytes in, the rows 1088 bytes after
// the header (so rows start 64-byte aligned). free() of the handle releases everything.
//
// Conventions both libraries keep:
// - Angles are in degrees; a positive angle turns the picture clockwise as it is seen on
//   screen (rows top-down), as ImageMagick's -rotate does. A detected skew angle is the angle
//   that straightens the page when the image is rotated by it.
// - An operation that returns a new image releases its input when the input's flags word
//   holds PM_IMAGE_RELEASE_INPUT and the operation succeeded; on failure the caller keeps it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pagemint/abi/image.h"

namespace pm {

// Largest width or height accepted; also the rows may not exceed 4 GiB (the bitmap header's
// 32-bit image size).
constexpr int32_t kMaxImageSide = 1 << 20;

// A new image with zeroed rows, or null when the arguments are invalid or memory is short.
// `stride` 0 (or below the minimum) picks the minimum row size; a larger one is rounded up to a
// multiple of 4. Palette: black and white 0 black, 1 white; grey a ramp; colour none.
PmImage* image_create(int32_t type, int32_t width, int32_t height, int32_t xdpi, int32_t ydpi,
                      int32_t stride = 0);

// As image_create, for an operation that writes every pixel of every row itself: the rows are
// not zeroed, only the bytes past each row's pixels (a black-and-white image is zeroed whole).
PmImage* image_create_unfilled(int32_t type, int32_t width, int32_t height, int32_t xdpi,
                               int32_t ydpi);

// Same type and resolution as `like`, new size.
PmImage* image_create_like(const PmImage* like, int32_t width, int32_t height);

// Releases an image made by image_create (null is ignored). The blocks of the last two large
// images released (32 MiB and more) are kept for the next images of about their size.
void image_free(PmImage* image);

// Gives the kept blocks back, when a run ended and when the library shuts down.
void image_release_kept();

// True when `image` looks like a record image_create made: header present, known type,
// positive size, stride large enough.
bool image_is_valid(const PmImage* image);

// Releases `input` when its flags ask for it; returns whether it did.
bool image_release_input_if_flagged(PmImage* input);

// Bytes of a row that carry pixels (the stride without the padding).
size_t image_row_bytes(int32_t type, int32_t width);

// Sets the resolution in both the header and the bitmap header.
void image_set_resolution(PmImage* image, int32_t xdpi, int32_t ydpi);

} // namespace pm
