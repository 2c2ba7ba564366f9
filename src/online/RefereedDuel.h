#pragma once
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/rules/DuelLink.h"
#include "platform/GameServices.h"

namespace qv {

// This device's side of a duel the server referees (docs/services.md, "Refereed duels"): it sends the
// player's number once and the guesses, hears the server's marks, turn time-outs, the opponent's absence
// and the result, and comes back after its own connection dropped (duelResume, tried for the grace time,
// then the match is void). It holds no number of the opponent's before the end. The duel manager owns
// one and hands it the room's news; what it learns goes out through the hooks.
class RefereedDuel {
public:
    using DuelEvent = GameServices::DuelEvent;
    struct Hooks {
        std::function<void(const std::string& guess, int correct, int misplaced)> opponentMoved;  // "TTO": timed out
        std::function<void(int ability)> opponentAbility;
        std::function<void(const RefereeNews&)> news;
        std::function<void()> voided;  // the match is void: the room is to be left
    };
    // The player's rating after the duel as the server stored it, and its change.
    struct Rating {
        int rating = 0;
        std::optional<int> change;
    };
    // Tries to come back after a lost connection for this long (the server's grace time), once a second.
    static constexpr double kResumeSeconds = 20;

    explicit RefereedDuel(Hooks hooks) : hooks_(std::move(hooks)) {}

    // A room is connected: whether its server referees, and the two participant ids.
    void begin(bool refereed, std::string self, std::string opponent);
    // The peer plays the duel by relayed messages (an older game): this room is not refereed.
    void fallBack() { phase_ = Phase::Off; }
    // The room is gone (the result, if any, is kept for the cards).
    void reset();

    bool active() const { return phase_ != Phase::Off; }
    // Between the server's start and its decision, reconnecting included.
    bool running() const { return phase_ == Phase::Running || phase_ == Phase::Reconnecting; }
    bool reconnecting() const { return phase_ == Phase::Reconnecting; }
    // Nobody may move: the opponent is away, or this device is reconnecting.
    bool held() const { return reconnecting() || opponentAwayUntil_ > 0; }
    // Seconds the opponent has left to come back, while it is away.
    std::optional<double> opponentAwayLeft() const;
    const std::optional<Rating>& rating() const { return rating_; }

    // The player's own number, once: the duel starts when both are in.
    void sendNumber(const std::string& digits);
    void markGuess(const std::string& digits, std::function<void(std::optional<std::pair<int, int>>)> answer);
    void askAbility(int ability, const std::vector<int>& found, std::function<void(std::vector<int>)> answer);
    // Freeze and Stall: the server tells the opponent.
    void announce(int ability);

    void onEvent(const DuelEvent& e);
    // Every frame: the resume attempts after a lost connection.
    void tick();

private:
    enum class Phase { Off, Choosing, NumberSent, Running, Reconnecting, Ended };
    void decide(DuelVerdict verdict, std::vector<int> opponentNumber, int coins = 0, bool medal = false);
    void resumed(const GameServices::DuelState& d);
    void answerGuess(std::optional<std::pair<int, int>> counts);

    Hooks hooks_;
    Phase phase_ = Phase::Off;
    std::string self_, opponent_;
    std::function<void(std::optional<std::pair<int, int>>)> guessAnswer_;  // the guess at the server
    double opponentAwayUntil_ = 0;  // unscaled seconds; 0 while present
    double resumeUntil_ = 0, nextResume_ = 0;
    bool resumeAsked_ = false;
    int serial_ = 0;  // bumps with every room: answers of an older one are dropped
    std::optional<Rating> rating_;
};

}  // namespace qv
