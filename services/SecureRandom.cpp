#include "services/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "services/Sha256.h"

namespace qv::services {

bool SecureRandom::fill(uint8_t* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = getrandom(out + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<size_t>(r);
    }
    return true;
}

std::optional<std::string> SecureRandom::hex(size_t bytes) {
    std::vector<uint8_t> b(bytes);
    if (!fill(b.data(), b.size())) return std::nullopt;
    return toHex(b.data(), b.size());
}

}  // namespace qv::services
