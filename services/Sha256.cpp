/*
 * Wraps libsodium's hashing, hex encoding and constant-time comparison, initialising the library
 * before it hashes or compares.
 */
#include "services/Sha256.h"

#include <sodium.h>

#include "services/SecureRandom.h"

namespace qv::services {

Sha256::Digest Sha256::hash(std::string_view data) {
    SecureRandom::init();
    Digest d{};
    crypto_hash_sha256(d.data(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return d;
}

std::string Sha256::hex(std::string_view data) {
    const Digest d = hash(data);
    return toHex(d.data(), d.size());
}

std::string toHex(const uint8_t* p, size_t n) {
    // sodium_bin2hex also writes a terminating NUL, so 32 bytes need room for 65 characters; the
    // resize cuts that back to 64.
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), p, n);
    out.resize(n * 2);
    return out;
}

bool sameBytes(std::string_view a, std::string_view b) {
    // sodium_memcmp takes a single length, so unequal sizes must be settled first.
    if (a.size() != b.size()) return false;
    SecureRandom::init();
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace qv::services
