#include "game/sound/Sound.h"

#include <algorithm>

#include "engine/Random.h"
#include "platform/AudioOut.h"

namespace qv {

namespace {
// factor * (1 + u), u uniform in [-width/2, width/2]; no draw when there is no spread.
float spread(float base, float width) {
    if (!(width > 0)) return base;
    return base * (1 + Random::range(-width / 2, width / 2));
}
}  // namespace

Sound Sound::fromRecipe(const SoundRecipe& r) {
    Sound s;
    s.name = r.name;
    s.clip = r.name;
    s.mxGroup = r.group;
    s.volume = r.volume;
    s.pitch = r.pitch;
    s.randomVolume = r.randomVolume;
    s.randomPitch = r.randomPitch;
    s.loop = r.loop;
    return s;
}

void Sound::SetSource(const std::string& src) {
    source = src;
    if (auto* a = AudioOut::instance()) a->setGroup(source, mxGroup);
}

void Sound::Play() const {
    auto* a = AudioOut::instance();
    if (!a || source.empty()) return;
    // The output may have been swapped since set-up (tests, device changes): route again, it is cheap.
    a->setGroup(source, mxGroup);
    const float v = std::clamp(spread(volume, randomVolume), 0.0f, 1.0f);
    const float p = std::max(spread(pitch, randomPitch), 0.01f);
    a->play(source, clip, loop, v, p);
}

void Sound::Stop() const {
    if (auto* a = AudioOut::instance(); a && !source.empty()) a->stop(source);
}

}  // namespace qv
