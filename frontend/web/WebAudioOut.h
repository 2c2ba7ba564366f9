#pragma once
#include <map>
#include <set>
#include <vector>
#include <string>

#include "frontend/headless/RecordingAudioOut.h"
#include "platform/MixerLevels.h"
#include "platform/SoundSynth.h"

namespace qv {

// The page's sound output: the sounds of content/sounds.json synthesized from the same recipes as on
// the desktop into WebAudio buffers, one player per source. Browsers only start sound from a gesture,
// so the buffers are made at the first touch or key, and a loop asked for before it (the music) starts
// then. Every request is also recorded as the headless output records it, so the automation
// interface's `sounds` answers the same in the browser.
class WebAudioOut : public RecordingAudioOut {
public:
    // The first gesture: opens the browser's audio; the buffers follow, a few per frame (pump).
    void unlocked();
    // Once a frame after the first gesture: synthesizes the next sounds, shortest first, within a small
    // budget, so the page never stalls for the whole list; a loop already asked for starts when its
    // buffer is there.
    void pump();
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

    void made(const std::string& name);

    bool unlocked_ = false, open_ = false;
    SoundSynth synth_;
    std::vector<size_t> pending_;  // recipe indexes still to synthesize, next last
    std::set<std::string> clips_;
    MixerLevels levels_;
    std::map<std::string, float> volumes_;  // source -> volume of its last play
};

}  // namespace qv
