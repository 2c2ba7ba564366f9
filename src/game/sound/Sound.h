#pragma once
#include <string>

#include "platform/AudioOut.h"
#include "platform/SoundRecipe.h"

namespace qv {

// One named sound of the sound manager: how it plays (volume, pitch and their random spread, loop,
// mixer group) and the output source it plays on. Each sound has one source, so asking again restarts it.
struct Sound {
    std::string name;
    std::string clip;
    MixerGroup mxGroup = MixerGroup::SFX;
    float volume = 0.7f;
    float pitch = 1.0f;
    float randomVolume = 0.1f;
    float randomPitch = 0.1f;
    bool loop = false;
    std::string source;  // the output source, named after the sound's element

    static Sound fromRecipe(const SoundRecipe& r);

    // Binds the sound to `source` and routes that source through the sound's mixer group.
    void SetSource(const std::string& src);
    // Plays from the start with the volume and pitch spread a little around their base values.
    void Play() const;
    void Stop() const;
};

}  // namespace qv
