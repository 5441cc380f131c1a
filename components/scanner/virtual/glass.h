// The glass image: a picture of the whole scanner glass at a known resolution, read from a
// PNG file with libpng.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pm::scanner {

// What the PNG header tells without decoding the pixels.
struct GlassHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    double dpi = 0;       // from the pHYs chunk; 0 when the file does not say
    int64_t fileSize = 0; // with the modification time: tells when the file was replaced
    int64_t modifiedNs = 0;
    bool operator==(const GlassHeader&) const = default;
};

// 8-bit R, G, B pixels, rows top to bottom without padding.
struct Glass {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* row(uint32_t y) const { return rgb.data() + size_t(y) * width * 3; }
};

// Larger glasses are refused: 20000 pixels is 66 inches at 300 dpi.
inline constexpr uint32_t kMaxGlassSide = 20000;

std::optional<GlassHeader> probeGlass(const std::string& path);

// Any PNG colour type and depth: palettes expanded, grey spread to three channels, 16-bit
// samples cut to 8, alpha dropped. Nothing when the file cannot be read or decoded.
std::shared_ptr<const Glass> loadGlass(const std::string& path);

} // namespace pm::scanner
