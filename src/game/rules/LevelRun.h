#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/rules/Level.h"
#include "game/rules/LevelEnums.h"
#include "game/rules/Puzzle.h"
#include "game/rules/RunState.h"

namespace qv {

// Who plays the other side of a run; it decides the clock and the turn rules. The duel side can change
// in the middle of a run (the robot duel ends, the peer drops), so it is an input like any other.
struct DuelStatus {
    bool robot = false;      // the robot stand-in of an online duel
    bool connected = false;  // a person's device is connected
    bool refereed = false;   // the server marks the guesses and decides the end (the counts decide nothing here)
};

// How the server that referees a duel decided it, for the one told.
enum class DuelVerdict { Won, Lost, Draw, Void };

// What a run asks its screen to show, in the order it happened.
struct RunEvent {
    enum class Kind {
        TimeWarning,          // ten seconds are left on the clock
        Progress,             // a side's race progress rose: value (0..100), opponent
        PlayerTurnBanner,     // the turn passes to the player: the banner, then playerTurnBannerEnded
        OpponentTurnBanner,   // the turn passes to the opponent: the banner, then opponentTurnBannerEnded
        OpponentTurnStarted,  // an online or robot opponent may move now
        Won,                  // the player found the number (or the peer left): book with win()
        Lost,                 // the opponent found the player's number, or the player conceded
        CheckpointWrong,      // a wrong checkpoint digit at index ends the run
        CheckpointRight,      // a right checkpoint digit at index: value seconds were added
        TimeUp,               // the clock ran out and no offer is left
        OutOfTries,           // the tries ran out and no offer is left
        TimeOffer,            // the clock ran out: the one extension may be offered
        TriesOffer,           // the tries ran out: the one extension may be offered
        SuperMode,            // the computer is inspired
        ConnectionLost,       // the peer went before play opened: the duel is cancelled
        MatchVoid,            // the game server was lost mid-duel: nobody won, nothing is booked
        Draw,                 // the referee called the duel a draw
    };
    Kind kind;
    float value = 0;
    bool opponent = false;
    int index = 0;
};

// Whoever shows a run: the rules tell it what happened, it owns every sound, effect and popup.
class RunView {
public:
    virtual ~RunView() = default;
    virtual void show(const RunEvent& event) = 0;
};

// A guess of the player, marked.
struct MarkedGuess {
    std::string text;  // the digits run together
    int correct = 0, misplaced = 0;
    // The last try of a puzzle: spent with the guess and scored at once, with no history line.
    bool lastTry = false;
};

// What the profile held for this level before the win.
struct PriorResult {
    bool completed = false;       // the level or puzzle was beaten before
    std::optional<int64_t> best;  // its stored best score; none where the profile keeps no entry
};

// What a win earns, for the profile to take in.
struct RunResult {
    int score = 0;
    int stars = 0;
    int coins = 0;
    bool highscore = false;  // store score as the new best
};

// One level run as a state machine, free of screens, sounds and the profile: the screen (or a test,
// or a server refereeing a duel) feeds it inputs (a guess, a second passing, an ability, a time-out, an
// answer to an offer) and reads its outputs (the counts in state(), the events, the result to book).
// The level and the duel side are inputs too; without a level every input is ignored.
class LevelRun {
public:
    static constexpr int kDuelWinCoins = 10;

    void setLevel(std::shared_ptr<const Level> level, std::shared_ptr<const Puzzle> puzzle);
    void setDuel(DuelStatus duel) { duel_ = duel; }
    // Events go to the view as they happen; with none they queue for takeEvents().
    void setView(RunView* view) { view_ = view; }
    std::vector<RunEvent> takeEvents();

    const RunState& state() const { return s_; }
    RunState& stateForTesting() { return s_; }
    const Level* level() const { return level_.get(); }
    const Puzzle* puzzle() const { return puzzle_.get(); }
    bool isPuzzle() const { return puzzle_ != nullptr; }
    bool isDuel() const;
    // The run shows a clock: timed levels and every duel against the robot or a person.
    bool wantsClock() const;

    // --- Turns and guesses ---
    // A new run on the level screen; `walkedThrough`: a tutorial walks the player through this level.
    void begin(bool walkedThrough = false);
    void holdTurns() { s_.playerTurn = -1; }
    void givePlayerTurn() { s_.playerTurn = 0; }
    void openPlay(float now);
    // Whether the player may submit a guess now: play open, the player's turn, a try left where tries count.
    bool takesGuess() const { return !s_.alreadyFinished && s_.playerTurn == 0 && s_.steps != 0; }
    // A guess of the player: marked and counted when takesGuess; none otherwise.
    std::optional<MarkedGuess> guess(std::span<const int> digits);
    // The same for a guess marked elsewhere (the server that holds the daily number): counted as guess() counts.
    std::optional<MarkedGuess> markedGuess(std::span<const int> digits, int correct, int misplaced);
    // The counting of a guess without its marks: the turn is changing, in a duel nobody may act until
    // it has passed (unless the opponent is frozen), one more try counted and, where tries count, one
    // spent at once (unless the opponent is frozen), so that fast guesses can't outrun the limit.
    // `lastTry`: a puzzle's last try, which shows no history line and is spent even under a Freeze.
    void submitGuess(bool lastTry = false);
    // Tries left as the last guess was made, before it was spent (-1 where tries do not count): what a
    // win reports to the achievements.
    int triesLeftAtLastGuess() const { return s_.steps < 0 ? s_.steps : triesLeftAtLastGuess_; }
    void guessShown();
    bool startOpponentGuess();
    void recordCorrectDigits(PlayerType side, int correct);
    void changeTurn(int side);
    void playerTurnBannerEnded();
    void opponentTurnBannerEnded();
    void progress(int correct, int misplaced, PlayerType side);
    // The player's turn time ran out: nobody may act until the opponent's turn banner has passed.
    void turnTimedOut();

    // --- Time passing: one second off the clock, and the checks of every frame ---
    void setClock(int seconds) { s_.time = seconds; }
    void tickClock() { s_.time -= 1; }
    void step();

    // --- Tries and offers ---
    void setTriesLeft(int steps) { s_.steps = steps; }
    void addTry();
    void extendTimer(double amount);
    void extendTries(double amount);
    void reopenOffer() { s_.waitingForResponse = false; }
    void timeIsUp();
    void triesUp();
    void concede();

    // --- Abilities ---
    void setFrozen(bool frozen) { s_.frozen = frozen; }
    void setPlayerFrozen(bool frozen) { s_.playerFrozen = frozen; }
    void markScouted() { s_.scouted = true; }
    // The Checkpoint ability's answer for position index, where the board holds digit.
    void checkpoint(int index, int digit);
    void superMode();
    void partyLeft();
    // The connection to the game server was lost during a duel against a person: the match is void (the
    // peer may well still be playing; neither side may claim it).
    void serviceLost();
    // The referee's decision of a refereed duel: the run ends with it, once.
    void duelDecided(DuelVerdict verdict);

    // --- The result ---
    // The win of a duel: the coins it brings (a refereed duel's as its server said).
    RunResult winDuel(int coins = kDuelWinCoins);
    // The win of a level or puzzle, seconds after its screen was built: its score and stars, and
    // where it was not beaten before, a random bonus of coins.
    RunResult win(float secondsPlayed, const PriorResult& prior);

private:
    void emit(RunEvent event);
    void endWith(RunEvent::Kind kind, int index = 0);

    RunState s_;
    std::shared_ptr<const Level> level_;
    std::shared_ptr<const Puzzle> puzzle_;
    DuelStatus duel_;
    RunView* view_ = nullptr;
    std::vector<RunEvent> queued_;
    // Guesses submitted whose history line is not on show yet: running out of tries waits for them, so
    // the last guess's result is seen before the offer.
    int linesPending_ = 0;
    int triesLeftAtLastGuess_ = -1;
};

}  // namespace qv
