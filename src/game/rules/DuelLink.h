#pragma once
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Ref.h"
#include "engine/Single.h"
#include "game/rules/LevelRun.h"

namespace qv {

class Level;

// What the server that referees a duel tells the level beyond the opponent's moves.
struct RefereeNews {
    enum class Kind {
        OwnTurnTimedOut,  // the player's turn ran out on the server's clock: it passes to the opponent
        Decided,          // the result: `verdict`, and the opponent's number (none for a void match)
        Resumed,          // back after a lost connection: the duel as the server holds it
    } kind = Kind::Decided;
    DuelVerdict verdict = DuelVerdict::Void;
    std::vector<int> opponentNumber;
    // Decided: what the player books for it, as the server says (never the device's own view of the match).
    int coins = 0;
    bool medal = false;
    // Resumed: whose turn it is and its time left, and every marked guess of each side, oldest first.
    bool playerTurn = false;
    int turnSeconds = 0;
    struct Line {
        std::string guess;
        int correct = 0, misplaced = 0;
    };
    std::vector<Line> own, opponent;
};

// What levels need of the online duel manager. The manager implements it and registers itself while
// it exists (setInstance, null when it is destroyed); with nothing registered, instance() is null and
// every level behaves as outside an online duel.
class DuelLink : public Single<DuelLink> {
public:
    virtual ~DuelLink() = default;

    // The duel is against the robot stand-in.
    virtual bool isRobot() const = 0;
    // A human peer is connected.
    virtual bool isConnected() const = 0;
    // Sends the player's own hidden number (its digit text) to the peer.
    virtual void sendHiddenNumber(const std::string& digits) = 0;
    // A new level is made while the manager exists: subscribe its setSecretNumber to the hidden
    // number the peer sends (add it with the level as owner, so the subscription ends with the level).
    virtual void subscribeLevel(Level& level) = 0;

    // What a level run needs during an online or robot duel. Defaults describe "no duel".
    // The manager is in multiplayer mode (a duel against a person or the robot was set up).
    virtual bool isMultiplayer() const { return false; }
    // This device's player moves first.
    virtual bool goFirst() const { return true; }
    // Sends one scored guess of the player to the peer.
    virtual void sendGuess(const std::string& /*guess*/, int /*correct*/, int /*misplaced*/) {}
    // Tells the peer the player's turn time ran out ("TTO").
    virtual void sendTimedOut() {}
    virtual void leaveRoom() {}
    // Ends a robot duel: clears the robot flag and reports the room as left.
    virtual void endRobotDuel() {}
    // Tells the peer the player used an ability (its number); nothing against the robot stand-in.
    virtual void sendAbilityUsed(int /*ability*/) {}
    // Subscriptions that end with `owner`: the peer used an ability; the peer left.
    virtual void onAbilityUsed(const Lifetime* /*owner*/, std::function<void(int)> /*fn*/) {}
    virtual void onPartyDisconnected(const Lifetime* /*owner*/, std::function<void()> /*fn*/) {}
    // The connection to the game server was lost during the duel (not the peer leaving): a void match.
    virtual void onServiceLost(const Lifetime* /*owner*/, std::function<void()> /*fn*/) {}
    // The medal count the peer reported, for the duel's result card.
    virtual int opponentMedals() const { return 0; }

    // --- A duel the server referees: it holds both numbers, marks the guesses, runs the turn clock and
    // decides the end; this device never holds the opponent's number before then.
    virtual bool refereed() const { return false; }
    // Nobody may move: the referee holds the duel while a player is away (or this device reconnects).
    virtual bool held() const { return false; }
    // The player's guess, marked by the server: `answer` once, with (correct, misplaced), or none when refused.
    virtual void markGuess(const std::string& /*digits*/, std::function<void(std::optional<std::pair<int, int>>)> answer) {
        if (answer) answer(std::nullopt);
    }
    // Reveal (0), Scout (1) or Link (2) answered by the server from the opponent's number; `found`: the
    // positions the player holds already. `answer` once: Reveal {position, digit}, Scout the digits,
    // Link {index1, index2, difference}; empty when refused.
    virtual void askAbility(int /*ability*/, const std::vector<int>& /*found*/, std::function<void(std::vector<int>)> answer) {
        if (answer) answer({});
    }
    virtual void onRefereeNews(const Lifetime* /*owner*/, std::function<void(const RefereeNews&)> /*fn*/) {}
};

}  // namespace qv
