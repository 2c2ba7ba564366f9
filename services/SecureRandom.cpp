#include "services/SecureRandom.h"

#include <sodium.h>

#include <vector>

#include "services/Sha256.h"

namespace qv::services {

bool SecureRandom::init() {
    // Thread-safe and idempotent; fails only when the system has no random source at all.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool SecureRandom::fill(uint8_t* out, size_t n) {
    if (!init()) return false;
    randombytes_buf(out, n);
    return true;
}

std::optional<std::string> SecureRandom::hex(size_t bytes) {
    std::vector<uint8_t> b(bytes);
    if (!fill(b.data(), b.size())) return std::nullopt;
    return toHex(b.data(), b.size());
}

}  // namespace qv::services
