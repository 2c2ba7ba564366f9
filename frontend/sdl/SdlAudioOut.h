#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/Application.h"
#include "platform/AudioOut.h"
#include "platform/MixerLevels.h"
#include "platform/SoundSynth.h"

struct Mix_Chunk;

namespace qv {

// The desktop sound output on SDL2_mixer. Every sound of content/sounds.json is synthesized once at
// start-up into a chunk; every source gets its own mixer channel, so playing it again restarts it.
// Only one may be open at a time (SDL_mixer's device is global).
class SdlAudioOut : public AudioOut {
public:
    // Opens the default audio device and synthesizes `contentDir`/sounds.json. Without a device the
    // output is silent (one log line) but still keeps levels and groups.
    static std::unique_ptr<SdlAudioOut> open(const std::string& contentDir = contentPath());
    ~SdlAudioOut() override;
    SdlAudioOut(const SdlAudioOut&) = delete;
    SdlAudioOut& operator=(const SdlAudioOut&) = delete;

    // False when no device could be opened and nothing is heard.
    bool hasDevice() const { return device_; }

    void play(const std::string& source, const std::string& clip, bool loop, float volume, float pitch) override;
    void stop(const std::string& source) override;
    bool isPlaying(const std::string& source) const override;
    void setGroup(const std::string& source, MixerGroup group) override;
    MixerGroup group(const std::string& source) const override;
    bool setLevel(const std::string& name, float dB) override;
    std::optional<float> level(const std::string& name) const override;
    void setKitMasterVolume(float factor) override;
    float kitMasterVolume() const override { return kitVolume_; }
    void playKitSound(const std::string& clip) override;

private:
    SdlAudioOut() = default;

    struct Clip {
        Pcm pcm;
        Mix_Chunk* chunk = nullptr;
    };
    struct Source {
        int channel = -1;
        MixerGroup group = MixerGroup::SFX;
        bool kit = false;       // the UI kit's player: scaled by the kit volume, not by the mixer
        float volume = 1.0f;
        Pcm shifted;            // the clip resampled for a pitch other than 1
        Mix_Chunk* shiftedChunk = nullptr;
    };

    Source& sourceNamed(const std::string& name);
    void start(Source& s, const std::string& clip, bool loop, float volume, float pitch);
    void release(Source& s);
    void applyVolume(const Source& s) const;
    void applyAllVolumes() const;

    bool device_ = false;
    std::map<std::string, Clip> clips_;
    std::map<std::string, Source> sources_;  // map nodes never move, so chunk buffers stay put
    MixerLevels levels_;
    float kitVolume_ = 1.0f;
    int channels_ = 0;
};

}  // namespace qv
