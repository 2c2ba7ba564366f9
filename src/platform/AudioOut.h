#pragma once
#include <cmath>
#include <optional>
#include <string>

#include "platform/ServiceSlot.h"

namespace qv {

// Which mixer level, besides the master level, scales a source.
enum class MixerGroup { Master, Music, SFX, UI };

// Level at or below which a mixer level is silent.
constexpr float kSilentDecibels = -80.0f;

// Decibels to a linear gain; -80 dB and below are exactly silent.
inline float decibelsToGain(float dB) {
    if (!(dB > kSilentDecibels)) return 0.0f;  // also catches NaN
    return std::pow(10.0f, dB / 20.0f);
}

// The sound output the game's audio manager drives. Sounds are clips named by the game's own sound names
// ("Victory", "BGMenus"); each source is one player, so playing on a source that already plays restarts it.
// Mixer levels are "MasterVolume", "MusicVolume", "SFXVolume" and "UIVolume", in decibels. The front end
// installs one (AudioOut::setInstance); without one the game is silent.
class AudioOut : public ServiceSlot<AudioOut> {
public:
    virtual ~AudioOut() = default;

    // Plays `clip` on `source` from the start (stopping what that source played); volume 0..1, pitch factor.
    virtual void play(const std::string& source, const std::string& clip, bool loop, float volume,
                      float pitch) = 0;
    // Stops `source`; a silent source is left alone.
    virtual void stop(const std::string& source) = 0;
    // True while `source` is sounding (a looped clip until it is stopped).
    virtual bool isPlaying(const std::string& source) const = 0;

    // Routes `source` through `group` (Master: the master level only); new sources start in SFX.
    virtual void setGroup(const std::string& source, MixerGroup group) = 0;
    // The group `source` plays through.
    virtual MixerGroup group(const std::string& source) const = 0;

    // Sets a mixer level in decibels; an unknown name is logged and returns false.
    virtual bool setLevel(const std::string& name, float dB) = 0;
    // The level in decibels, or nothing for an unknown name.
    virtual std::optional<float> level(const std::string& name) const = 0;

    // Master volume of the UI kit's own sound player: 1 full, 0 or below silent.
    virtual void setKitMasterVolume(float factor) = 0;
    // The kit's master volume factor as last set (1 at start).
    virtual float kitMasterVolume() const = 0;
    // Plays `clip` through the kit's own player, scaled only by the kit master volume.
    virtual void playKitSound(const std::string& clip) = 0;
};

}  // namespace qv
