#pragma once
#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace qv {

class Slider;
class Text;
class Toggle;

// The settings screen's parts: the handlers of its sliders and switch, the sliders' start, the tutorial
// switch and the version label.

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

// Puts a volume slider at the mixer level of its group when it starts ("Music" reads "MusicVolume").
// The slider's value changes are bound to the matching Settings handler by the screen that builds it.
class SliderSet : public Component {
public:
    std::string group;  // "Master", "Music", "SFX" or "UI"
    Slider* slider = nullptr;  // the slider on this element when left null
    const char* kindName() const override { return "SliderSet"; }

protected:
    void start() override;
};

// The settings switch for tutorials: shows whether they are on and turns them on or off.
class ToggleTutorial : public Component {
public:
    Toggle* toggle = nullptr;  // the toggle on this element when left null
    void toggleTutorial(bool state);
    const char* kindName() const override { return "ToggleTutorial"; }

protected:
    void start() override;
};

// A version label: "Version " and the application's version text.
class VersionSet : public Component {
public:
    std::string version;
    Ref<Text> label;  // the Text on this element when unset
    const char* kindName() const override { return "VersionSet"; }

protected:
    void start() override;
};

}  // namespace qv
