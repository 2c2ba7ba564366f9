#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// A w x h RGBA picture, rows top to bottom.
struct Pixels {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    // The pixel at (x, y) as 0xRRGGBBAA.
    uint32_t at(int x, int y) const {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
};

// Encodes an 8-bit RGBA PNG (zlib deflate, "Sub" filter on every row). Empty on a bad picture.
std::vector<uint8_t> encodePng(const Pixels& px);
// Encodes and writes `px` to `path`, replacing the file atomically.
bool writePng(const std::string& path, const Pixels& px, std::string* error);

}  // namespace qv
