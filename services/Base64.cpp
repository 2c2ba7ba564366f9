/*
 * Converts between bytes and padded base64 text through libsodium. Both directions treat empty
 * input as a valid empty value, and decoding succeeds only when the whole text has been consumed.
 */
#include "services/Base64.h"

#include <sodium.h>

#include "services/SecureRandom.h"

namespace qv::services {

std::string Base64::encode(const Bytes& data) {
    if (data.empty()) return {};
    SecureRandom::init();
    const size_t n = sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(n, '\0');  // n counts the terminating NUL
    sodium_bin2base64(out.data(), n, data.data(), data.size(), sodium_base64_VARIANT_ORIGINAL);
    // Drops the NUL that libsodium writes, which would otherwise count as part of the string.
    out.resize(n - 1);
    return out;
}

std::optional<Bytes> Base64::decode(std::string_view text) {
    SecureRandom::init();
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.empty()) return Bytes{};
    // An upper bound, trimmed to n afterwards: "QQ==" reserves 3 bytes and decodes to 1.
    Bytes out(text.size() / 4 * 3);
    size_t n = 0;
    const char* end = nullptr;
    // Strict: padding required, no characters skipped, non-zero pad bits refused.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &n, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(n);
    return out;
}

}  // namespace qv::services
