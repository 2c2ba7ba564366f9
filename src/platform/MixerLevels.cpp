/*
 * Maps level names to four stored decibel values and turns them into linear gains. Reads and
 * writes both find their value through slot(), so a new level needs a name there and, to be heard,
 * a case in gain().
 */
#include "platform/MixerLevels.h"

#include <algorithm>
#include <cmath>

#include "engine/Debug.h"

namespace qv {

float* MixerLevels::slot(const std::string& name) {
    if (name == "MasterVolume") return &master_;
    if (name == "MusicVolume") return &music_;
    if (name == "SFXVolume") return &sfx_;
    if (name == "UIVolume") return &ui_;
    return nullptr;
}

bool MixerLevels::set(const std::string& name, float dB) {
    float* s = slot(name);
    if (!s) {
        Debug::logWarning("Audio: no mixer level named " + name);
        return false;
    }
    // std::clamp would pass NaN through, so it is refused here.
    if (std::isnan(dB)) {
        Debug::logWarning("Audio: refused a level that is not a number for " + name);
        return false;
    }
    // The mixer's own range; anything beyond it means the same as its end.
    *s = std::clamp(dB, kSilentDecibels, 20.0f);
    return true;
}

std::optional<float> MixerLevels::get(const std::string& name) const {
    // The const_cast only lets slot() be shared; the value is just read.
    float* s = const_cast<MixerLevels*>(this)->slot(name);
    if (!s) return std::nullopt;
    return *s;
}

float MixerLevels::gain(MixerGroup group) const {
    // Gains multiply: master and music both at -20 dB give 0.1 * 0.1 = 0.01.
    float g = decibelsToGain(master_);
    switch (group) {
        case MixerGroup::Master: break;
        case MixerGroup::Music: g *= decibelsToGain(music_); break;
        case MixerGroup::SFX: g *= decibelsToGain(sfx_); break;
        case MixerGroup::UI: g *= decibelsToGain(ui_); break;
    }
    return g;
}

}  // namespace qv
