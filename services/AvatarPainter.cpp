/*
 * Turns the SHA-256 of an account id into a small picture, with no state and no randomness. The
 * first two digest bytes choose the hue and the next two fill the pattern; each pixel then takes
 * the front or back colour, and its alpha comes from its distance to the centre.
 */
#include "services/AvatarPainter.h"

#include <algorithm>
#include <cmath>

#include "services/Sha256.h"

namespace qv::services {

namespace {

struct Rgb {
    float r, g, b;
};

// Hue in turns, saturation and value 0..1.
Rgb hsv(float h, float s, float v) {
    // The sector i picks which channel leads and f is the position within it: h = 0.5 gives i = 3,
    // f = 0, so q equals v and the result is {p, v, v}, a cyan.
    const float i = std::floor(h * 6);
    const float f = h * 6 - i;
    const float p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    switch (static_cast<int>(i) % 6) {
        case 0: return {v, t, p};
        case 1: return {q, v, p};
        case 2: return {p, v, t};
        case 3: return {p, q, v};
        case 4: return {t, p, v};
        default: return {v, p, q};
    }
}

// Adding 0.5 rounds to nearest: 0.5 gives 128, and 1.0 gives 255.5, cut to 255.
uint8_t byte(float x) { return static_cast<uint8_t>(std::clamp(x, 0.0f, 1.0f) * 255 + 0.5f); }

}  // namespace

Avatar AvatarPainter::paint(const std::string& accountId, int size) {
    size = std::clamp(size, 8, 512);
    const auto d = Sha256::hash(accountId);
    // Dividing by 65536, not 65535, keeps the hue below a full turn.
    const float hue = static_cast<float>(d[0] | (d[1] << 8)) / 65536.0f;
    const Rgb back = hsv(hue, 0.55f, 0.42f);
    const Rgb front = hsv(hue, 0.35f, 0.95f);
    bool cell[5][5];
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x) {
            const int bit = y * 3 + x;
            // Columns 0 and 1 are copied to 4 and 3, and column 2 onto itself, so 15 bits fill 25
            // cells. Row 2, column 1 is bit 7, the top bit of d[2].
            cell[y][x] = cell[y][4 - x] = (d[2 + bit / 8] >> (bit % 8)) & 1;
        }

    Avatar a{size, size, std::vector<uint8_t>(static_cast<size_t>(size) * size * 4)};
    const float c = size / 2.0f, radius = size / 2.0f;
    const float grid = size * 0.56f, origin = (size - grid) / 2, step = grid / 5;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            const float dist = std::hypot(px - c, py - c);
            const float cover = std::clamp(radius - dist + 0.5f, 0.0f, 1.0f);  // one pixel of soft edge
            Rgb col = back;
            // floor matters here: a plain cast would turn -0.5 into 0 and widen the first column
            // to the left.
            const int gx = static_cast<int>(std::floor((px - origin) / step));
            const int gy = static_cast<int>(std::floor((py - origin) / step));
            if (gx >= 0 && gx < 5 && gy >= 0 && gy < 5 && cell[gy][gx]) col = front;
            uint8_t* p = &a.rgba[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = byte(col.r);
            p[1] = byte(col.g);
            p[2] = byte(col.b);
            p[3] = byte(cover);
        }
    return a;
}

}  // namespace qv::services
