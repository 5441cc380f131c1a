// Reading a written document back before the pages it holds are deleted.
#pragma once

#include <cstdint>

namespace pm::pdf {

// Follows the trailer to the cross-reference table, checks that every object it lists starts
// where it says and that every stream ends where its /Length says, and counts the pages of the
// page tree. 0 with *pages set, else PM_PDF_BAD_PAGE or an errno.
int32_t CheckDocument(const char* path, int32_t* pages);

} // namespace pm::pdf
