#pragma once
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Persistent.h"
#include "engine/Ref.h"
#include "platform/SoundRecipe.h"
#include "game/sound/Sound.h"

namespace qv {

// The game's sound manager: every sound and music track is asked for by name. One instance for the whole
// run, kept across screens; its sounds come from the sound list (content/sounds.json), split into
// interface sounds, effect sounds and music by their mixer group.
class AudioManager : public Persistent<AudioManager> {
public:
    static constexpr const char* kObjectName = "AudioManager";
    // The manager, created with the sound list on first use.
    static AudioManager* get();
    // A manager with these sounds instead of the sound list (tests, tools). Replaces an existing one.
    static AudioManager* createWith(const std::vector<SoundRecipe>& recipes);

    std::vector<Sound> UISounds, EffectSounds, Music;

    // Plays (from the start) the first sound of that name: interface list, then effects, then music.
    static void PlaySound(const std::string& name);
    static void StopSound(const std::string& name);
    // Lowers the music to -70 dB for `seconds` of game time, then brings it back.
    static void dimMusic(float seconds);
    // Sets the "MusicVolume" mixer level and returns the level it had before.
    static float setMusicVolume(float volume);
    // The music setting changed (slider); during a dim this becomes the level the dim returns to.
    static void musicSettingChanged(float volume);

    // The first sound of that name in the three lists, or null.
    const Sound* find(const std::string& name) const;
    bool dimmed() const { return dims_ > 0; }
    const char* kindName() const override { return "AudioManager"; }

protected:

private:
    void load(const std::vector<SoundRecipe>& recipes);
    void setupSounds();
    Task dim(float seconds);
    int dims_ = 0;          // dims under way; the music returns when the last one ends
    float undimmed_ = 0;    // the level from before the first of them
};

}  // namespace qv
