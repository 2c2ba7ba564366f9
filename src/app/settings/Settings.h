#pragma once
#include "engine/Component.h"

namespace qv {

// The settings screen's handlers: the four volume sliders and the tutorial switch.
class Settings : public Component {
public:
    void setMasterVolume(float volume);
    void setMusicVolume(float volume);
    void setSFXVolume(float volume);
    void setUIVolume(float volume);
    void toggleTutorial(bool state);
    const char* kindName() const override { return "Settings"; }
};

}  // namespace qv
