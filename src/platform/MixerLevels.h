#pragma once
#include <optional>
#include <string>

#include "platform/AudioOut.h"

namespace qv {

// The four named mixer levels in decibels and the gain they give a source of each group. Shared by the
// audio outputs so that every one of them reads the names and maps decibels the same way.
class MixerLevels {
public:
    // Sets "MasterVolume", "MusicVolume", "SFXVolume" or "UIVolume"; other names and NaN are logged and refused.
    bool set(const std::string& name, float dB);
    // The level of a known name.
    std::optional<float> get(const std::string& name) const;
    // Linear gain of a source in `group`: master gain times the group's gain (Master: master alone).
    float gain(MixerGroup group) const;

private:
    float* slot(const std::string& name);
    // Every level starts at 0 dB; the first start stores these as the player's settings.
    float master_ = 0.0f, music_ = 0.0f, sfx_ = 0.0f, ui_ = 0.0f;
};

}  // namespace qv
