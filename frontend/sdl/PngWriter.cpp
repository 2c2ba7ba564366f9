#include "frontend/sdl/PngWriter.h"

#include <zlib.h>

#include "engine/AtomicFile.h"

namespace qv {

namespace {
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
void chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    put32(out, static_cast<uint32_t>(crc));
}
}  // namespace

std::vector<uint8_t> encodePng(const Pixels& px) {
    if (px.w <= 0 || px.h <= 0 || px.rgba.size() != static_cast<size_t>(px.w) * static_cast<size_t>(px.h) * 4) return {};
    const size_t stride = static_cast<size_t>(px.w) * 4;
    // "Sub" filter: each byte minus the same channel of the pixel to its left; gradients and flat panels
    // turn into runs of zeros that deflate well.
    std::vector<uint8_t> raw((stride + 1) * static_cast<size_t>(px.h));
    for (size_t y = 0; y < static_cast<size_t>(px.h); ++y) {
        uint8_t* row = &raw[y * (stride + 1)];
        const uint8_t* src = &px.rgba[y * stride];
        row[0] = 1;
        for (size_t i = 0; i < stride; ++i) row[1 + i] = static_cast<uint8_t>(src[i] - (i >= 4 ? src[i - 4] : 0));
    }
    uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> z(zlen);
    if (compress2(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};
    z.resize(zlen);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put32(ihdr, static_cast<uint32_t>(px.w));
    put32(ihdr, static_cast<uint32_t>(px.h));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

bool writePng(const std::string& path, const Pixels& px, std::string* error) {
    const std::vector<uint8_t> png = encodePng(px);
    if (png.empty()) {
        if (error) *error = "nothing to encode";
        return false;
    }
    if (!writeFileAtomically(path, png)) {
        if (error) *error = "can't write " + path;
        return false;
    }
    return true;
}

}  // namespace qv
