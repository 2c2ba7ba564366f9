#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qv::services {

// An account's picture, RGBA with straight alpha, rows top to bottom.
struct Avatar {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Draws an account's default picture from its id: a round badge in a colour of its own with a mirrored
// 5 x 5 pattern, so that players tell each other apart at a glance. The same id always gives the same picture.
class AvatarPainter {
public:
    static constexpr int kSize = 64;
    static Avatar paint(const std::string& accountId, int size = kSize);
};

}  // namespace qv::services
