#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qv::services {

// Random bytes from the operating system, for tokens and account ids. Not the game's seeded generator:
// these must not be reproducible by --seed.
class SecureRandom {
public:
    static bool fill(uint8_t* out, size_t n);
    // `bytes` random bytes as lower-case hex, or none when the system gives none.
    static std::optional<std::string> hex(size_t bytes);
};

}  // namespace qv::services
