#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qv::services {

// Random bytes from libsodium (the operating system's source), for tokens and account ids. Not the game's
// seeded generator: these must not be reproducible by --seed.
class SecureRandom {
public:
    // Readies libsodium; every call here and in Sha256 and Base64 makes sure of it. False when unusable.
    static bool init();
    static bool fill(uint8_t* out, size_t n);
    // `bytes` random bytes as lower-case hex, or none when the system gives none.
    static std::optional<std::string> hex(size_t bytes);
};

}  // namespace qv::services
