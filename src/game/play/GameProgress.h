#pragma once
#include <string>

#include "engine/Component.h"
#include "ui/Color.h"
#include "game/play/LevelPart.h"

namespace qv {

class Image;
class ParticleEffect;
class ProgressBar;

// The race: a bar per side that rises with each side's best guess, the opponent's racer frozen by Freeze.
class GameProgress : public LevelPart {
public:
    using LevelPart::LevelPart;
    Ref<ProgressBar> slPlayer, slOpponent;
    Ref<ParticleEffect> fillEffect;
    Ref<GameObject> opponent;
    std::string unfrozenRacer = "robot", frozenRacer = "robot-frozen";
    Color unfrozenTint = palette::danger, frozenTint = palette::ice;  // the frozen racer in ice colours
    Ref<Image> racerSprite;

    void progressMade(float pr, bool type);
    Task progressPlayer(float toValue);
    Task progressOp(float toValue);
    void onFreezeAbility(bool isFrozen);
    const char* kindName() const override { return "gameProgress"; }

protected:
    void start() override;

    static constexpr double kPauseSeconds = 0.3, kStepSeconds = 0.02;
    static constexpr float kStep = 0.01f;

private:
    Task rise(Ref<ProgressBar> bar, float toValue);
};

// Plays "Versus" shortly after the screen asks for it.
class Versus : public Component {
public:
    void clash();
    const char* kindName() const override { return "Versus"; }

private:
    Task clashLater();
};

}  // namespace qv
