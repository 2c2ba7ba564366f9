#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::services {

// SHA-256 (libsodium). Session tokens are stored by their hash, so a copy of the database does not give
// working tokens; tokens are random and long, so a plain hash is enough (no password stretching).
class Sha256 {
public:
    using Digest = std::array<uint8_t, 32>;
    static Digest hash(std::string_view data);
    static std::string hex(std::string_view data);
};

// Lower-case hexadecimal of bytes.
std::string toHex(const uint8_t* p, size_t n);
// Whether two secrets (or their hashes) are equal, in a time that does not depend on where they differ.
bool sameBytes(std::string_view a, std::string_view b);

}  // namespace qv::services
