/*
 * Mixes two colours, reads a colour from text and writes one back as text. Parsing strips quotes,
 * then tries the # form, then a fixed table of names; text that fits neither gives an empty
 * optional instead of an error.
 */
#include "ui/Color.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

namespace qv {

Color Color::lerp(Color x, Color y, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    // Adding 0.5 before the cast rounds to nearest: 0 to 255 at t 0.5 gives 128.
    auto mix = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + (b - a) * t + 0.5f); };
    return {mix(x.r, y.r), mix(x.g, y.g), mix(x.b, y.b), mix(x.a, y.a)};
}

std::optional<Color> Color::parse(const std::string& text) {
    std::string t = text;
    if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front()) t = t.substr(1, t.size() - 2);
    if (!t.empty() && t[0] == '#') {
        const std::string h = t.substr(1);
        // Checking length and digits first means stoul below cannot throw or overflow.
        if ((h.size() != 6 && h.size() != 8) || !std::all_of(h.begin(), h.end(), [](unsigned char c) { return std::isxdigit(c); }))
            return std::nullopt;
        const unsigned long v = std::stoul(h, nullptr, 16);
        if (h.size() == 6) return Color::rgb(static_cast<uint32_t>(v));
        return Color{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    }
    static const std::map<std::string, Color> names = {
        {"red", rgb(0xFF0000)},    {"green", rgb(0x00FF00)},  {"blue", rgb(0x0000FF)},    {"yellow", rgb(0xFFFF00)},
        {"white", rgb(0xFFFFFF)},  {"black", rgb(0x000000)},  {"orange", rgb(0xFFA500)},  {"purple", rgb(0xA020F0)},
        {"cyan", rgb(0x00FFFF)},   {"magenta", rgb(0xFF00FF)}, {"grey", rgb(0x808080)},   {"gray", rgb(0x808080)},
        {"lightblue", rgb(0xADD8E6)}, {"brown", rgb(0xA52A2A)}, {"lime", rgb(0x00FF00)},  {"navy", rgb(0x000080)}};
    std::string lower;
    // Names match in any case, as the table keys are lower case.
    for (char c : t) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = names.find(lower);
    if (it == names.end()) return std::nullopt;
    return it->second;
}

std::string Color::hex() const {
    char buf[16];
    // Alpha is left out, so parsing the result gives an opaque colour.
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", r, g, b);
    return buf;
}

}  // namespace qv
