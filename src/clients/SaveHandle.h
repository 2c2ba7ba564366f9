#pragma once
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

namespace qv {

// A saved game's handle as both service clients hand it out: "<copyId>:<version>".
struct SaveHandle {
    int64_t copyId = 0, version = 0;

    std::string text() const { return std::to_string(copyId) + ":" + std::to_string(version); }

    // The handle in `h`, or none for text that is not exactly two whole numbers (copy id above 0).
    static std::optional<SaveHandle> parse(const std::string& h) {
        const size_t colon = h.find(':');
        if (colon == std::string::npos) return std::nullopt;
        SaveHandle out;
        const char* end = h.data() + h.size();
        auto a = std::from_chars(h.data(), h.data() + colon, out.copyId);
        auto b = std::from_chars(h.data() + colon + 1, end, out.version);
        if (a.ec != std::errc() || a.ptr != h.data() + colon || b.ec != std::errc() || b.ptr != end ||
            out.copyId <= 0 || out.version < 0)
            return std::nullopt;
        return out;
    }
};

}  // namespace qv
