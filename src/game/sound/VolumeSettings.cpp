#include "game/sound/VolumeSettings.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "engine/Debug.h"
#include "engine/Prefs.h"
#include "platform/AudioOut.h"
#include "game/sound/AudioManager.h"
#include "ui/NotificationCenter.h"

namespace qv {

namespace {
const char* const kLevels[] = {"MasterVolume", "MusicVolume", "SFXVolume", "UIVolume"};

void apply(const char* key, float v) {
    if (auto* a = AudioOut::instance()) a->setLevel(key, v);
    Prefs::setFloat(key, v);
}

float mixerLevel(const char* key) {
    auto* a = AudioOut::instance();
    return a ? a->level(key).value_or(0.0f) : 0.0f;
}

// A stored level, or nothing when it is missing or not a usable number. A hand-edited file may hold
// whole numbers, which the store keeps as ints.
std::optional<float> storedLevel(const char* key) {
    if (!Prefs::hasKey(key)) return std::nullopt;
    float v = Prefs::getFloat(key, NAN);
    if (std::isnan(v)) {
        const int i = Prefs::getInt(key, INT_MIN);
        if (i == INT_MIN) return std::nullopt;
        v = static_cast<float>(i);
    }
    if (!std::isfinite(v)) return std::nullopt;
    // Levels above 0 dB would distort and below -80 dB mean nothing more than off.
    return std::clamp(v, VolumeSettings::kOff, 0.0f);
}
}  // namespace

float VolumeSettings::kitVolume20(float dB) { return (20 - std::fabs(dB)) / 20; }
float VolumeSettings::kitVolume80(float dB) { return (80 - std::fabs(dB)) / 80; }

void VolumeSettings::setKitVolume(float factor) {
    NotificationCenter::masterVolume = factor;
    if (auto* a = AudioOut::instance()) a->setKitMasterVolume(factor);
}

void VolumeSettings::setMasterVolume(float v) {
    if (v <= kSliderMin) v = kOff;
    apply("MasterVolume", v);
    setKitVolume(kitVolume20(v));
}

void VolumeSettings::setUIVolume(float v) {
    if (v == kSliderMin) v = kOff;
    apply("UIVolume", v);
    setKitVolume(kitVolume20(v));
}

void VolumeSettings::setMusicVolume(float v) {
    if (v == kSliderMin) v = kOff;
    apply("MusicVolume", v);
    AudioManager::musicSettingChanged(v);
}

void VolumeSettings::setSFXVolume(float v) {
    if (v == kSliderMin) v = kOff;
    apply("SFXVolume", v);
}

void VolumeSettings::loadSettings() {
    auto* a = AudioOut::instance();
    if (Prefs::hasKey("MasterVolume")) {
        for (const char* key : kLevels) {
            auto v = storedLevel(key);
            if (!v) {
                // A missing or damaged entry gets the mixer's level, so the next start reads it cleanly.
                Debug::log(std::string("Volume setting ") + key + " unreadable; using the mixer's level");
                Prefs::setFloat(key, mixerLevel(key));
                continue;
            }
            if (a) a->setLevel(key, *v);
        }
    } else {
        for (const char* key : kLevels) Prefs::setFloat(key, mixerLevel(key));
    }
    // Both branches leave the four levels in the store.
    const float m = std::min(storedLevel("UIVolume").value_or(0.0f), storedLevel("MasterVolume").value_or(0.0f));
    setKitVolume(kitVolume80(m));
}

}  // namespace qv
