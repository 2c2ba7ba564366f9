#pragma once
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioOut.h"
#include "platform/MixerLevels.h"

namespace qv {

// The headless sound output: plays nothing, remembers every clip asked for (the automation command
// `sounds` reads them) and keeps the mixer levels so that settings behave as in the desktop game.
// Recordings have no length, so only a looped clip counts as playing, until it is stopped.
class RecordingAudioOut : public AudioOut {
public:
    void play(const std::string& source, const std::string& clip, bool loop, float volume, float pitch) override;
    void stop(const std::string& source) override;
    bool isPlaying(const std::string& source) const override;
    void setGroup(const std::string& source, MixerGroup group) override;
    MixerGroup group(const std::string& source) const override;
    bool setLevel(const std::string& name, float dB) override;
    std::optional<float> level(const std::string& name) const override;
    void setKitMasterVolume(float factor) override { kitVolume_ = factor; }
    float kitMasterVolume() const override { return kitVolume_; }
    void playKitSound(const std::string& clip) override;

    // Clip names asked for since the previous call, oldest first (kit sounds included).
    std::vector<std::string> takeRequested();
    // The volume and pitch of the last play on `source`, for tests of the audio manager.
    struct LastPlay {
        std::string clip;
        float volume = 0.0f;
        float pitch = 1.0f;
        bool loop = false;
    };
    std::optional<LastPlay> lastPlay(const std::string& source) const;

private:
    struct Source {
        MixerGroup group = MixerGroup::SFX;
        LastPlay last;
        bool played = false;
        bool looping = false;
    };
    std::map<std::string, Source> sources_;
    std::deque<std::string> requested_;
    MixerLevels levels_;
    float kitVolume_ = 1.0f;
};

}  // namespace qv
