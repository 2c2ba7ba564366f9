#pragma once
#include <array>
#include <string>

#include "engine/Component.h"
#include "engine/Single.h"
#include "engine/Event.h"
#include "engine/GameObject.h"
#include "game/play/LevelPart.h"

namespace qv {

class Image;

// The opponent's side of an online duel: a person's turns arrive as duel messages, the robot stand-in's
// are played here with the Easy solver after a pause. Shows each result on the feedback panel, keeps the
// last one on the opponent panel and hands the turn back to the player.
class OpponentController : public LevelPart, public Single<OpponentController> {
public:
    using LevelPart::LevelPart;

    // Avatar icons in normal play and while frozen; empty leaves the picture as the screen placed it.
    std::string avatar, frozen;
    Ref<Image> picture;  // the opponent's avatar on the panel
    GameObject::Prefab OpponentFeedback;
    Ref<GameObject> panel;  // "Panel", parent of the feedback panel
    Ref<GameObject> feedbackInstance;
    Ref<GameObject> lastGuess;  // the panel's own history line (last opponent guess)
    std::array<std::string, 3> res;

    // How long a result stays on the feedback panel before it hides itself.
    float resultDisplayTime = 2.5f;
    // The robot's pause before it answers, in whole seconds, both ends included.
    static constexpr int kRobotMinPause = 4, kRobotMaxPause = 13;
    // The delay after a result before the opponent's correct count is taken in.
    static constexpr float kResultDelay = 3.0f;

    void waitForOpponentTurnToFinish();
    // `guess` "TTO": the opponent's turn timed out.
    void opponentTurnFinished(const std::string& guess, int b, int k);
    void RobotTurn();
    void FeedbackAnimationEnded();
    void onFreezeAbility(bool isFrozen);
    void freezeAi();
    void unFreezeAi();

    // The pause drawn for the robot's turn in progress, 0 when none is scheduled (for the inspector).
    int robotPause() const { return robotPause_; }
    const char* kindName() const override { return "OpponentController"; }

protected:
    void start() override;
    void onDestroy() override;

private:
    enum class Turn { Idle, Waiting, Result };
    Task robotTurnAfter(int seconds);
    Task setOpponentResult();
    Task hideAfterDisplay();
    void armHideEnd();
    void disarmHideEnd();
    void showPanel();

    Turn turn_ = Turn::Idle;
    Event<>::Id hideHook_ = 0;
    bool hookArmed_ = false;
    int robotPause_ = 0;
    int resultGen_ = 0;  // a newer result or a time-out cancels the pending hide
};

}  // namespace qv
