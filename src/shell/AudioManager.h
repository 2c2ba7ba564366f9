#pragma once
#include <string>

namespace qv {

// The game's sound manager: every sound and music track is asked for by name.
class AudioManager {
public:
    static void PlaySound(const std::string& name);
    static void StopSound(const std::string& name);
    // Lowers the music for `seconds`, then brings it back.
    static void dimMusic(float seconds);
};

}  // namespace qv
