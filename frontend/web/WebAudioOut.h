#pragma once
#include <map>
#include <set>
#include <string>

#include "frontend/headless/RecordingAudioOut.h"
#include "platform/MixerLevels.h"

namespace qv {

// The page's sound output: the sounds of content/sounds.json synthesized from the same recipes as on
// the desktop into WebAudio buffers, one player per source. Browsers only start sound from a gesture,
// so the buffers are made at the first touch or key, and a loop asked for before it (the music) starts
// then. Every request is also recorded as the headless output records it, so the automation
// interface's `sounds` answers the same in the browser.
class WebAudioOut : public RecordingAudioOut {
public:
    // The first gesture: makes the buffers and starts the loops already asked for.
    void unlocked();
    bool isUnlocked() const { return unlocked_; }

    void play(const std::string& source, const std::string& clip, bool loop, float volume, float pitch) override;
    void stop(const std::string& source) override;
    void setGroup(const std::string& source, MixerGroup group) override;
    bool setLevel(const std::string& name, float dB) override;
    void setKitMasterVolume(float factor) override;
    void playKitSound(const std::string& clip) override;

private:
    float gainOf(const std::string& source) const;
    void applyGains();

    bool unlocked_ = false;
    std::set<std::string> clips_;
    MixerLevels levels_;
    std::map<std::string, float> volumes_;  // source -> volume of its last play
};

}  // namespace qv
