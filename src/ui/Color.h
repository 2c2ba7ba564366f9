/*
 * An 8-bit RGBA value with helpers to build, fade, blend, parse and print it, and a shared palette
 * built from it at compile time. The helpers return new values and leave the original as it was,
 * so a palette constant can be faded for one draw call without changing.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qv {

struct Color {
    uint8_t r = 255, g = 255, b = 255, a = 255;
    // Each cast keeps the low byte: 0x0E1530 gives r 0x0E, g 0x15, b 0x30.
    static constexpr Color rgb(uint32_t hex, uint8_t a = 255) {
        return {static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8), static_cast<uint8_t>(hex), a};
    }
    // Multiplies the present alpha by f held to 0..1, dropping the fraction: 255 at 0.5 gives 127.
    Color withAlpha(float f) const { return {r, g, b, static_cast<uint8_t>(a * (f < 0 ? 0 : f > 1 ? 1 : f))}; }
    static Color lerp(Color x, Color y, float t);
    // "#rrggbb", "#rrggbbaa" or a colour name (red, green, ...), as rich-text tags give them.
    static std::optional<Color> parse(const std::string& text);
    std::string hex() const;
    bool operator==(const Color&) const = default;
};

// The house palette.
namespace palette {
inline constexpr Color bgTop = Color::rgb(0x0E1530);
inline constexpr Color bgBottom = Color::rgb(0x1B2550);
inline constexpr Color panel = Color::rgb(0x232E5C);
inline constexpr Color raised = Color::rgb(0x2C3A72);
inline constexpr Color border = Color::rgb(0x3A4A8A);
inline constexpr Color text = Color::rgb(0xFFFFFF);
inline constexpr Color textDim = Color::rgb(0xB8C2E8);
inline constexpr Color accent = Color::rgb(0x3AB2EE);
inline constexpr Color correct = Color::rgb(0x38D39F);
inline constexpr Color misplaced = Color::rgb(0xF5A623);
inline constexpr Color danger = Color::rgb(0xED253C);
inline constexpr Color easy = Color::rgb(0x419B97);
inline constexpr Color normal = Color::rgb(0xF7D132);
inline constexpr Color coins = Color::rgb(0xFFC83D);
inline constexpr Color medals = Color::rgb(0xD9A25F);
inline constexpr Color stars = Color::rgb(0xFFD54A);
inline constexpr Color ice = Color::rgb(0x9FE7FF);
inline constexpr Color iceDeep = Color::rgb(0x3A6EA5);
// 153 of 255 is 60 percent opaque black.
inline constexpr Color dim = Color::rgb(0x000000, 153);
}  // namespace palette

}  // namespace qv
