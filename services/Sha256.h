#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::services {

// SHA-256 (FIPS 180-4). Session tokens are stored by their hash, so a copy of the database does not give
// working tokens; tokens are random and long, so a plain hash is enough (no password stretching).
class Sha256 {
public:
    using Digest = std::array<uint8_t, 32>;
    static Digest hash(std::string_view data);
    static std::string hex(std::string_view data);
};

// Lower-case hexadecimal of bytes.
std::string toHex(const uint8_t* p, size_t n);

}  // namespace qv::services
