#pragma once
#include <string>

#include "engine/Component.h"

namespace qv {

class Slider;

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

}  // namespace qv
