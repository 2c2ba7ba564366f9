#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "services/ServiceStatus.h"

namespace qv::services {

// Standard base64 (RFC 4648, with padding; libsodium), for bytes inside the protocol's JSON.
class Base64 {
public:
    static std::string encode(const Bytes& data);
    // None for anything but canonical padded base64 (wrong length, stray characters, non-zero pad bits).
    static std::optional<Bytes> decode(std::string_view text);
};

}  // namespace qv::services
