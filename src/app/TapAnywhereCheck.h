#pragma once
#include <string>

#include "engine/Component.h"

namespace qv {

// The title screen's "tap to continue": once the title has faded in (FadeComplete), the first key or
// touch plays `source` and leaves for the advert break a second later.
class TapAnywhereCheck : public Component {
public:
    std::string source = "MenuClick";
    bool animFinished = false;
    static constexpr float kDelay = 1.0f;

    void FadeComplete() { animFinished = true; }
    // Where the title leads: "AdBreak" on the way to "Loading"; straight to "MainMenu" while this build has
    // no loading screen, since the advert break would have nowhere to go on to.
    static std::string nextScene();
    bool leaving() const { return leaving_; }
    const char* kindName() const override { return "TapAnywhereCheck"; }

protected:
    void update() override;

private:
    Task leave();
    bool leaving_ = false;
};

}  // namespace qv
