#include "services/TextRules.h"

#include <cstdint>

namespace qv::services {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Number of code points of well-formed UTF-8 without control characters, or none.
std::optional<size_t> countChars(std::string_view s) {
    size_t chars = 0;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0;
        size_t len = 0;
        if (c < 0x80) cp = c, len = 1;
        else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, len = 2;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, len = 3;
        else if ((c & 0xF8) == 0xF0) cp = c & 0x07, len = 4;
        else return std::nullopt;
        if (i + len > s.size()) return std::nullopt;
        for (size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return std::nullopt;
        i += len;
        ++chars;
    }
    return chars;
}

}  // namespace

bool TextRules::cleanUtf8(std::string_view s) { return countChars(s).has_value(); }

std::optional<std::string> TextRules::playerName(std::string_view s) {
    s = trim(s);
    if (s.size() > kMaxNameChars * 4) return std::nullopt;
    auto n = countChars(s);
    if (!n || *n == 0 || *n > kMaxNameChars) return std::nullopt;
    return std::string(s);
}

std::optional<std::string> TextRules::email(std::string_view s) {
    s = trim(s);
    if (s.empty() || s.size() > kMaxEmailBytes) return std::nullopt;
    const size_t at = s.find('@');
    if (at == 0 || at == std::string_view::npos || s.find('@', at + 1) != std::string_view::npos) return std::nullopt;
    const std::string_view domain = s.substr(at + 1);
    const size_t dot = domain.rfind('.');
    if (domain.empty() || dot == 0 || dot == std::string_view::npos || dot + 1 == domain.size()) return std::nullopt;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        // Plain ASCII addresses only: no spaces, quotes or brackets that could confuse a mail link.
        if (u <= 0x20 || u >= 0x7F || c == '"' || c == '<' || c == '>' || c == '(' || c == ')' || c == ',' ||
            c == ';' || c == ':' || c == '\\' || c == '[' || c == ']')
            return std::nullopt;
    }
    return std::string(s);
}

bool TextRules::key(std::string_view s) { return !s.empty() && s.size() <= kMaxKeyBytes && cleanUtf8(s); }

}  // namespace qv::services
