#pragma once
#include <array>
#include <functional>
#include <string>

#include "engine/Component.h"
#include "engine/Single.h"
#include "engine/Event.h"
#include "engine/GameObject.h"
#include "game/rules/LevelEnums.h"

namespace qv {

class ClockTicker;
enum class Abilities { Reveal = 0, Scout = 1, Link = 2, Freeze = 3, Stall = 4 };

// Runs one level from the moment its screen is built until the result panel: turns, time and tries
// left, both sides' correct counts, freezes, the one extension, victory and defeat, the end sequences.
class LevelControl : public Component, public Single<LevelControl> {
public:

    Ref<GameObject> adContainer;
    Ref<GameObject> superModeEffect;
    bool inspired = false;
    GameObject::Prefab checkpointsTimeAddEffect;
    Ref<GameObject> checkpointsTimeAddEffectSpawnPoint;
    GameObject::Prefab success, pvpSuccess, failed, failedPuzzle, pvpFailed, celebration;
    Ref<GameObject> playerTurnEffect, aiTurnEffect, SuperAiTurnEffect, defeatEffect, victoryEffect, correctEffect, timesUP,
        outofTries, wrongAnswer;
    bool frozen = false;
    bool playerFrozen = false;
    int playerTurn = 0;
    bool changingTurns = false;
    int steps = -1;
    int time = -1;
    float playerProgress = 0, opponentProgress = 0;
    int score = 0;
    int freezeTime = 30;
    float timeLevelStarted = 0;
    static constexpr float onlineFreezeEffectTime = 15.0f;
    int bonus = 0;
    int stars = 0;
    std::array<int, 2> digitsGuessed{0, 0};
    int tries = 0;
    bool highscore = false;
    bool scouted = false;

    Event<bool> _freezeLevelCallback;
    // levelNumber, type, numberLength, timeTaken, tries, levelAlreadyDone, aiInspired, timeLeft, triesLeft
    Event<int, LevelType, int, float, int, bool, bool, int, int> _levelFinishedCallback;
    Event<float, bool> _progressMadeCallback;
    Event<Abilities> _abilityUsedCallback;
    Event<> _invalidLinkedGuessCallback;
    Event<> _opponentTurnCallback;

    bool levelStarted = false;
    bool alreadyFinished = false;
    bool warningIssued = false;
    bool partyLeft = false;
    bool disconnected = false;
    Ref<ClockTicker> clock;
    bool waitingForResponse = false;
    bool alreadyExtended = false;

    // Set by the tutorial manager: starts the current level's tutorial if it has one.
    static inline std::function<void()> startLevelTutorial;
    // Set by the advertising side: plays a rewarded video for the offer (kind "Time" or "Tries").
    static inline std::function<void(const std::string& kind)> playRewardedVideo;
    // Set by the board: the digit at a position, and the green/red colouring of a checkpoint result.
    std::function<int(int)> checkpointBoard;
    std::function<void(int, bool)> checkpointColour;

    void changeTurn(int pp);
    void calculateProgress(int correct, int misplaced, PlayerType typ);
    void freezeAbilityInvoke();
    void opponentUsedAbility(Abilities ability);
    void onOtherPartyLeft();
    void matchCanceled();
    void Checkpoint(int ind);
    void superMode();
    void extendTimer(double amount);
    void extendTries(double amount);
    void timeIsUP();
    void triesUp();
    void concedeMatch();
    void turnTimesUp();
    void roomJoined();
    void levelSuccess();
    void levelFailed();
    int updateScore(bool done);
    int randomizeBonus();
    static int determineStars(float score, float maxscore);

    // The turn banners' ends (ChangeTurn.playerTurn / aiTurn).
    void playerTurnBannerEnded();
    void aiTurnBannerEnded();

    // Whether this run is against a robot stand-in or a connected person.
    static bool duelIsRobot();
    static bool duelIsConnected();
    static bool isDuelType(LevelType t) { return t == LevelType::Duel || t == LevelType::TimedDuel; }
    // Shows a named effect element: through its UI view when it has one.
    static void showEffect(GameObject* effect);
    const char* kindName() const override { return "LevelControl"; }

protected:
    void awake() override;
    void start() override;
    void update() override;
    void onDestroy() override;

private:
    Task freezeSequence();
    Task opponentFreezeSequence();
    Task successSequence();
    Task failedSequence();
    Task removeAfter(Ref<GameObject> obj, double seconds);
    void victory();
    void bookResult(float timeTaken);
    void stopLevelMusic();
    void openOffer(bool timeOffer);
    // The offer's "Watch AD": plays the video of `kind` ("Time" or "Tries"), or ends the run when none can play.
    void watchOfferVideo(const std::string& kind);
    GameObject* panelRoot();
};

}  // namespace qv
