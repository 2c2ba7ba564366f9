#pragma once
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"
#include "game/play/LevelPart.h"

namespace qv {

class Text;

// The result card's coins: the bonus label and its flourish.

// The result screen's coin bonus: the win's bonus, and once a coins video has been watched on this
// screen, the bonus with the video's coins added. A bonus of nothing hides its row ("+0" says nothing).
class Bonus : public LevelPart {
public:
    using LevelPart::LevelPart;
    Ref<Text> text;  // its own label when unset
    Ref<GameObject> row;  // hidden while the bonus is 0
    bool wasSet = false;
    const char* kindName() const override { return "Bonus"; }

protected:
    void start() override;
    void update() override;

private:
    void show(int value);
};

// The result screen's bonus flourish: switched on, with the "Bonus" sound, when the win brought coins.
class ShowEffect : public LevelPart {
public:
    using LevelPart::LevelPart;
    Ref<GameObject> effect;
    // Seconds after start at which the effect shows by itself, for a layout with no animation to bind
    // it to; below 0 it waits for a ShowPartEffect call.
    float autoShowAfter = -1;
    void ShowPartEffect();
    const char* kindName() const override { return "ShowEffect"; }

protected:
    void start() override;

private:
    Task showLater();
};

}  // namespace qv
