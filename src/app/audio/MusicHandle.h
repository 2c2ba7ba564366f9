#pragma once
#include <string>

#include "engine/Component.h"

namespace qv {

class Image;

// A music on/off button: swaps its icon and mutes the music level, remembering the level to return to.
// The state is not stored; the music slider is the lasting setting.
class MusicHandle : public Component {
public:
    std::string on = "speaker", off = "mute";  // icon names
    Image* spriteRenderer = nullptr;            // the image on this element when left null
    float previousVolume = 0;

    void ToggleMusic();
    const char* kindName() const override { return "MusicHandle"; }

protected:
    void start() override;
};

}  // namespace qv
