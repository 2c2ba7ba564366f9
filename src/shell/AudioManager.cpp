#include "shell/AudioManager.h"

#include "platform/AudioOut.h"
#include "platform/Platform.h"

namespace qv {

// Each sound plays on a source of its own name, so asking again restarts it.
void AudioManager::PlaySound(const std::string& name) {
    if (auto* a = Platform::audio()) {
        const bool music = name.rfind("BG", 0) == 0;
        a->setGroup(name, music ? MixerGroup::Music : MixerGroup::SFX);
        a->play(name, name, music, 1.0f, 1.0f);
    }
}

void AudioManager::StopSound(const std::string& name) {
    if (auto* a = Platform::audio()) a->stop(name);
}

void AudioManager::dimMusic(float) {}

}  // namespace qv
