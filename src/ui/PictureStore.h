#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// Pictures made at run time (downloaded avatars, pictures drawn by the game) as RGBA pixel buffers, by key.
// An Image with Shape::Picture names its key; a front end uploads a picture again when its version moves.
class PictureStore {
public:
    struct Picture {
        int w = 0, h = 0;
        std::vector<uint8_t> rgba;  // w * h * 4 bytes, rows top to bottom, straight alpha
        uint64_t version = 0;
    };
    static constexpr int kMaxSide = 4096;

    // Stores or replaces a picture. A buffer whose size does not match w x h (or too large) is refused.
    static bool put(const std::string& key, int w, int h, std::vector<uint8_t> rgba);
    // The picture under `key`, or null. The pointer stays valid until the key is put or removed again.
    static const Picture* get(const std::string& key);
    static void remove(const std::string& key);
    static void clear();
    // Moves on every change of any picture, so a front end knows when to look again.
    static uint64_t version();
};

}  // namespace qv
