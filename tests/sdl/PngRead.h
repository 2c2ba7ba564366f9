#pragma once
// A strict little PNG reader for checking our own files: 8-bit RGBA, no interlace, every CRC checked.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/sdl/PngWriter.h"

namespace qvtest {

inline bool readPng(const std::vector<uint8_t>& f, qv::Pixels& out, std::string& why) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (f.size() < 8 || !std::equal(sig, sig + 8, f.begin())) return why = "no PNG signature", false;
    auto be32 = [&](size_t at) { return (uint32_t(f[at]) << 24) | (uint32_t(f[at + 1]) << 16) | (uint32_t(f[at + 2]) << 8) | f[at + 3]; };
    std::vector<uint8_t> z;
    bool ended = false;
    for (size_t at = 8; !ended;) {
        if (at + 12 > f.size()) return why = "truncated chunk", false;
        const uint32_t len = be32(at);
        if (at + 12 + len > f.size()) return why = "chunk past the end", false;
        const std::string type(f.begin() + static_cast<long>(at) + 4, f.begin() + static_cast<long>(at) + 8);
        if (crc32(0, &f[at + 4], len + 4) != be32(at + 8 + len)) return why = "bad CRC in " + type, false;
        const size_t d = at + 8;
        if (type == "IHDR") {
            out.w = static_cast<int>(be32(d));
            out.h = static_cast<int>(be32(d + 4));
            if (f[d + 8] != 8 || f[d + 9] != 6 || f[d + 12] != 0) return why = "not 8-bit RGBA", false;
        } else if (type == "IDAT") {
            z.insert(z.end(), f.begin() + static_cast<long>(d), f.begin() + static_cast<long>(d + len));
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + len;
    }
    const size_t stride = static_cast<size_t>(out.w) * 4;
    std::vector<uint8_t> raw((stride + 1) * static_cast<size_t>(out.h));
    uLongf n = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &n, z.data(), static_cast<uLong>(z.size())) != Z_OK || n != raw.size()) return why = "bad deflate data", false;
    out.rgba.assign(stride * static_cast<size_t>(out.h), 0);
    for (size_t y = 0; y < static_cast<size_t>(out.h); ++y) {
        const uint8_t filter = raw[y * (stride + 1)];
        const uint8_t* in = &raw[y * (stride + 1) + 1];
        uint8_t* row = &out.rgba[y * stride];
        const uint8_t* up = y ? &out.rgba[(y - 1) * stride] : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            const int a = i >= 4 ? row[i - 4] : 0, b = up ? up[i] : 0, c = (up && i >= 4) ? up[i - 4] : 0;
            int pred = 0;
            switch (filter) {
                case 0: pred = 0; break;
                case 1: pred = a; break;
                case 2: pred = b; break;
                case 3: pred = (a + b) / 2; break;
                case 4: {
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                    break;
                }
                default: return why = "bad filter", false;
            }
            row[i] = static_cast<uint8_t>(in[i] + pred);
        }
    }
    return true;
}

}  // namespace qvtest
