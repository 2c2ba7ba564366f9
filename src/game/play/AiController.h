#pragma once
#include <array>
#include <string>

#include "engine/Component.h"
#include "ui/Color.h"
#include "engine/GameObject.h"
#include "game/play/LevelPart.h"

namespace qv {

class AiPlayer;
class Image;

// The computer's panel in a duel: plays its turn when the turn is its own, shows the guess on a feedback
// panel, raises its progress and hands the turn back; switches to super mode when a timed duel's clock ends.
class AiController : public LevelPart {
public:
    using LevelPart::LevelPart;
    std::string normal = "robot", super = "robot-super", frozen = "robot-frozen";  // avatar icons
    Color normalTint = palette::text, frozenTint = palette::ice;  // the frozen one in ice colours
    GameObject::Prefab AiFeedback, SuperAiFeedback;
    Ref<GameObject> feedbackInstance, SuperFeedbackInstance;
    Ref<AiPlayer> ai;
    std::array<std::string, 3> res;
    Ref<Image> avatar;            // the avatar picture
    Ref<GameObject> lastGuess;    // the panel's own history line
    Ref<GameObject> feedbackLayer;

    void FeedbackAnimationEnded();
    void onFreezeAbility(bool isFrozen);
    const char* kindName() const override { return "AiControler"; }

protected:
    void start() override;
    void update() override;

private:
    bool waitingForPanel_ = false;
};

// Puts the right opponent panel on a duel screen.
class AiHolder : public Component {
public:
    GameObject::Prefab AiPanel, OpponentPanel;
    // Creates the panel; the screen calls it once the templates are set.
    void create();
    const char* kindName() const override { return "AiHolder"; }
};

}  // namespace qv
