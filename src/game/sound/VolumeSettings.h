#pragma once

namespace qv {

// The four volume levels ("MasterVolume", "MusicVolume", "SFXVolume", "UIVolume", decibels, -80 silent):
// what a settings slider does with its value, and the start-up load of the stored levels.
class VolumeSettings {
public:
    // The sliders' lowest position; it means off.
    static constexpr float kSliderMin = -20.0f;
    static constexpr float kOff = -80.0f;

    // Master slider: -20 or lower turns it off. Sets the mixer and the store; kit volume (20 - |v|) / 20.
    static void setMasterVolume(float v);
    // Interface slider: exactly -20 is off. Sets the mixer and the store; kit volume (20 - |v|) / 20.
    static void setUIVolume(float v);
    // Music and effect sliders: exactly -20 is off. Mixer and store only.
    static void setMusicVolume(float v);
    static void setSFXVolume(float v);

    // Start-up: applies the stored levels to the mixer or, on the first start, stores the mixer's own;
    // then sets the kit volume to (80 - |min(UI, Master)|) / 80.
    static void loadSettings();

    // The UI kit's sound volume, kept in the kit and in the sound output alike.
    static void setKitVolume(float factor);
    // The kit volume a level gives on the sliders' scale (20 dB) and on the mixer's (80 dB).
    static float kitVolume20(float dB);
    static float kitVolume80(float dB);
};

}  // namespace qv
