// The window layer's access to the resource library: strings, dialog templates, menus and
// images. Start-up loads the library and hands its table over; until then every look-up
// finds nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pagemint/abi/resources.h"
#include "platform/ui/types.h"

namespace pm::ui {

// `table` must stay valid while the layer uses it; null detaches the library.
void useResourceLibrary(const PmResourceApi* table);
const PmResourceApi* resourceLibrary();

// The standard string loader: the text of string `id`, empty when there is none.
std::string loadString(uint32_t id);
// Copies into a buffer of `size` bytes like the original loader (cut to fit at a character
// boundary, terminated); returns the bytes copied without the terminator.
int loadString(uint32_t id, char* buffer, int size);

// Replaces "%1" .. "%9" by the arguments (a missing argument leaves the marker).
std::string formatText(std::string_view text, const std::vector<std::string>& args);

std::optional<std::string> dialogTemplateText(uint32_t id);
std::optional<std::string> menuTemplateText(uint32_t id);

// PNG bytes of an icon or bitmap; an icon at the stored size nearest to `size` (0: largest).
std::vector<uint8_t> imageBytes(const ImageRef& image);
// Decoded pixels of a resource image or image file; an empty buffer when it cannot be read.
PixelBuffer loadPixels(const ImageRef& image);

} // namespace pm::ui
