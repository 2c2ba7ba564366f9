#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/SoundRecipe.h"

namespace qv {

// 16-bit stereo samples, interleaved left then right, at SoundSynth::kSampleRate.
struct Pcm {
    std::vector<int16_t> samples;
    size_t frames() const { return samples.size() / 2; }
};

// Turns the sound list (content/sounds.json) into PCM. Nothing here touches a device, so the desktop
// front end, tests and tools share it.
class SoundSynth {
public:
    static constexpr int kSampleRate = 44100;

    // Reads a sound list ({"sounds": [...]}) and adds its entries; bad or repeated entries are logged and
    // skipped (the first of a name wins). Returns how many entries were added.
    size_t loadText(const std::string& text);
    // As loadText, from a file; a missing or unreadable file is logged and adds nothing.
    size_t loadFile(const std::string& path);

    // The accepted sounds in list order.
    const std::vector<SoundRecipe>& recipes() const { return recipes_; }
    // The sound of that name, or null.
    const SoundRecipe* find(const std::string& name) const;

    // Renders one recipe. Deterministic; never touches the game's random generator.
    static Pcm render(const SoundRecipe& recipe);
    // Every accepted sound rendered, in list order; the long ones are rendered side by side.
    std::vector<std::pair<std::string, Pcm>> renderAll() const;

private:
    // Renders without logging (safe on a worker thread); `turnedDown` tells whether it had to avoid clipping.
    static Pcm renderQuietly(const SoundRecipe& recipe, bool& turnedDown);

    std::vector<SoundRecipe> recipes_;
};

}  // namespace qv
