#pragma once
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "engine/Component.h"
#include "engine/Single.h"
#include "engine/Event.h"
#include "engine/GameObject.h"
#include "game/rules/DuelLink.h"
#include "game/rules/LevelEnums.h"
#include "game/rules/LevelRun.h"
#include "game/rules/RunState.h"

namespace qv {

class ClockTicker;

// The level screen's presenter over one LevelRun, from the moment the screen is built until the result
// panel: the screen's parts send it their inputs (a guess, a banner's end, an ability, an offer's
// answer), it hands them to the run with the current level and duel side, and shows what the run tells
// it (sounds, effects, popups, the end sequences) and books a win into the profile.
class LevelControl : public Component, public Single<LevelControl>, private RunView {
public:
    // The screen's parts the controller shows and places, set by the screen that builds it.
    Ref<GameObject> adContainer;
    Ref<GameObject> superModeEffect;
    GameObject::Prefab checkpointsTimeAddEffect;
    Ref<GameObject> checkpointsTimeAddEffectSpawnPoint;
    GameObject::Prefab success, pvpSuccess, failed, failedPuzzle, pvpFailed, celebration;
    Ref<GameObject> playerTurnEffect, aiTurnEffect, SuperAiTurnEffect, defeatEffect, victoryEffect, correctEffect, timesUP,
        outOfTries, wrongAnswer;
    int freezeTime = 30;  // seconds a Freeze holds the computer
    static constexpr float onlineFreezeEffectTime = 15.0f;

    Event<bool> freezeLevelCallback;
    // levelNumber, type, numberLength, timeTaken, tries, levelAlreadyDone, aiInspired, timeLeft, triesLeft
    Event<int, LevelType, int, float, int, bool, bool, int, int> levelFinishedCallback;
    Event<float, bool> progressMadeCallback;
    Event<Abilities> abilityUsedCallback;
    Event<> invalidLinkedGuessCallback;
    Event<> opponentTurnCallback;

    Ref<ClockTicker> clock;

    // Set by the board: the digit at a position, and the green/red colouring of a checkpoint result.
    std::function<int(int)> checkpointBoard;
    std::function<void(int, bool)> checkpointColour;

    // The run's values; they change only through the operations below.
    const RunState& run() const { return run_.state(); }
    // Arranges a run for a test; the game changes the run only through the operations.
    RunState& runForTesting() { return run_.stateForTesting(); }

    // --- Turns and guesses ---
    // Nobody may act (the countdown, the pre-match wait).
    void holdTurns() { rules().holdTurns(); }
    void givePlayerTurn() { rules().givePlayerTurn(); }
    // The countdown has ended: play is open from now.
    void openPlay();
    // Whether the player may submit a guess now: play open, the player's turn, a try left where tries count.
    bool takesGuess() const { return run_.takesGuess(); }
    // The player's guess: marked against the current level and counted, when takesGuess (else none).
    std::optional<MarkedGuess> submitGuess(std::span<const int> digits);
    // Where guesses are marked by a server that alone knows the number (the server's daily): `send` takes
    // the digits and answers once with the counts, or none when the server refused the guess. Unset: the
    // level marks them itself.
    struct ServerMarks {
        int correct = 0, misplaced = 0;
        std::vector<int> number;  // once the attempt has ended
    };
    using MarkRemotely = std::function<void(const std::string& digits, std::function<void(std::optional<ServerMarks>)> answer)>;
    MarkRemotely markRemotely;  // set by the screen's builder
    std::optional<MarkedGuess> submitMarkedGuess(std::span<const int> digits, int correct, int misplaced) {
        return rules().markedGuess(digits, correct, misplaced);
    }
    // The player's guess is in: the turn is changing, in a duel nobody may act until it has passed
    // (unless the opponent is frozen), one more try counted and, where tries count, one spent at once
    // (unless the opponent is frozen), so that fast guesses can't outrun the limit. `lastTry`: a puzzle's
    // last try, which shows no history line and is spent even under a Freeze.
    void submitGuess(bool lastTry = false);
    // The player's guess is on the history: in a duel the turn passes to the opponent, unless frozen.
    void guessShown();
    // The computer starts a guess: false when it is not its turn, a turn is changing, or the run is over.
    bool startOpponentGuess();
    // The correct digits of a side's last guess (the race and the end of a duel read them).
    void recordCorrectDigits(PlayerType side, int correct);
    // Hands the turn over: 0 the player, 1 the opponent, through the turn banners.
    void changeTurn(int pp);
    void calculateProgress(int correct, int misplaced, PlayerType typ);
    void freezeAbilityInvoke();
    void opponentUsedAbility(Abilities ability);
    void onOtherPartyLeft();
    void matchCanceled();
    void Checkpoint(int ind);
    void superMode();
    // --- The clock and the tries ---
    // The clock's start, in seconds; one second off it.
    void setClock(int seconds) { rules().setClock(seconds); }
    void tickClock() { rules().tickClock(); }
    // The tries this run starts with (-1: tries do not count).
    void setTriesLeft(int steps) { rules().setTriesLeft(steps); }
    // Stall: one more try, where tries count.
    void addTry();
    // The one extension of the run, granted by a watched video.
    void extendTimer(double amount);
    void extendTries(double amount);
    // The offer's video could not be shown: the offer opens again.
    void reopenOffer() { rules().reopenOffer(); }
    void markScouted() { rules().markScouted(); }
    void timeIsUP();
    void triesUp();
    void concedeMatch();
    void turnTimesUp();
    void roomJoined();
    void levelSuccess();
    void levelFailed();
    static int determineStars(float score, float maxscore);

    // The turn banners' ends (ChangeTurn.playerTurn / aiTurn).
    void playerTurnBannerEnded();
    void aiTurnBannerEnded();

    // Whether this run is against a robot stand-in or a connected person.
    static bool duelIsRobot();
    static bool duelIsConnected();
    // The server referees the duel: it marks the guesses, runs the turn clock and decides the end.
    static bool duelIsRefereed();
    static bool isDuelType(LevelType t) { return qv::isDuelType(t); }
    // Shows a named effect element: through its UI view when it has one.
    static void showEffect(GameObject* effect);
    const char* kindName() const override { return "LevelControl"; }

protected:
    void awake() override;
    void start() override;
    void update() override;
    void onDestroy() override;

private:
    // The run, given the current level and duel side first: every input goes through here.
    LevelRun& rules();
    void show(const RunEvent& event) override;
    void refereeNews(const RefereeNews& news);
    // Ends the run showing `effect`: the failure sequence, and the controller stops.
    void endShowing(GameObject* effect);
    void showBanner(GameObject* banner, void (LevelControl::*ended)());
    LevelRun run_;
    // A refereed duel's booking, as its end said.
    struct Award {
        int coins = 0;
        bool medal = false;
    };
    std::optional<Award> award_;
    Task freezeSequence();
    Task opponentFreezeSequence();
    Task successSequence();
    Task failedSequence();
    Task removeAfter(Ref<GameObject> obj, double seconds);
    void victory();
    void bookResult(float timeTaken);
    void showCheckpointTime(int seconds);
    void stopLevelMusic();
    void openOffer(bool timeOffer);
    // The offer's "Watch AD": plays the video of `kind` ("Time" or "Tries"), or ends the run when none can play.
    void watchOfferVideo(const std::string& kind);
    GameObject* panelRoot();
};

}  // namespace qv
