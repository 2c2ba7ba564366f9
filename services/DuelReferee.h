#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/MatchStore.h"
#include "services/RoomService.h"
#include "services/ServiceClock.h"

namespace qv::services {

// Refereed duels: the server holds both hidden numbers, takes the guesses in turn, marks them with the
// game's own rules and decides the match, so neither device ever learns the other's number before the
// end or reports counts of its own. A duel starts in a connected room once both players gave their
// numbers (duelNumber) and lives on its own from then: a player whose connection drops has the grace
// time to come back (duelResume, on a new connection of the account) before forfeiting, and the other
// player is told to wait. Events go to `push` in the order they happen:
//   {"event":"duelStarted","matchId","digits","turn":P,"turnMs"}
//   {"event":"duelGuess","by":P,"guess","correct","misplaced","turn":P?,"turnMs"?}   (turn absent: it won)
//   {"event":"duelTurn","turn":P,"timedOut":P,"turnMs"}                          the turn time ran out
//   {"event":"duelAbility","by":P,"ability"}                                       to the other player
//   {"event":"duelOpponentAway","participantId":P,"graceMs"} / {"event":"duelOpponentBack","participantId":P}
//   {"event":"duelEnded","matchId","result":"won"|"lost"|"draw","reason","winner":P|null,"numbers":{P:digits}}
// with P a participant id of the room. Every match is handed to `store` when it starts and when it
// ends (MatchStore); duelEnded goes through `store`, which adds "rating" and "ratingChange".
//
// Thread-safe: every call takes the referee's lock, and `push` and `store` are called under it, so they
// must only hand their work on.
class DuelReferee {
public:
    using Push = std::function<void(uint64_t connection, const nlohmann::json& event)>;
    // The events that end a match, one a present player: `store` sends them once the result is stored,
    // with what the result did to the players' ratings.
    struct Ending {
        uint64_t connection;
        int side;  // index into the match's players
        nlohmann::json event;
    };
    using Store = std::function<void(const MatchRecord& match, bool finished, std::vector<Ending> endings)>;
    struct Settings {
        int64_t turnMs = 31000;
        int64_t graceMs = 20000;
        std::string node;
    };
    enum Ability { Reveal = 0, Scout = 1, Link = 2, Freeze = 3, Stall = 4, AbilityCount = 5 };

    DuelReferee(Push push, Store store, Clock clock, Settings settings);
    // A hidden number or a guess of the duel's shape: its digits, nothing else.
    static bool wellFormed(std::string_view digits);

    // The requests; each answer is a JSON object with "status" (and its fields when Ok).
    nlohmann::json number(const RoomService::Pairing& room, std::string_view digits);
    nlohmann::json guess(uint64_t connection, std::string_view digits);
    nlohmann::json ability(uint64_t connection, int ability, const nlohmann::json& found);
    nlohmann::json resume(uint64_t connection, const std::string& accountId);
    // The player left the room during the duel: the duel is lost. Whether a started duel ended so.
    bool concede(uint64_t connection);
    // The connection closed or signed out: a running duel waits the grace time for it.
    void dropped(uint64_t connection);
    // Turn times and grace times that ran out.
    void tick();
    // Duels begun and not yet decided.
    size_t running() const;

private:
    struct Side {
        uint64_t connection = 0;  // 0 while away
        RoomPlayer player;
        std::string participantId;
        std::string number;
        int64_t awayUntil = 0;
        std::array<bool, 3> used{};  // Reveal, Scout, Link: once a duel each
    };
    struct Match {
        uint64_t room = 0;
        std::array<Side, 2> sides;  // the one who moves first first
        bool started = false, ended = false;
        int turn = 0;
        int64_t turnEnds = 0;
        int64_t pausedLeft = 0;  // the turn's time left while a player is away
        MatchRecord record;
    };
    using MatchPtr = std::shared_ptr<Match>;

    MatchPtr of(uint64_t connection, int& side) const;
    bool anyoneAway(const Match& m) const;
    void pushBoth(const Match& m, const nlohmann::json& event);
    void end(const MatchPtr& m, int winner, const std::string& reason);  // winner -1: draw
    void forget(const MatchPtr& m);
    static nlohmann::json fail(Status s);
    static nlohmann::json fail(const char* status) { return {{"status", status}}; }

    mutable std::mutex mutex_;
    Push push_;
    Store store_;
    Clock clock_;
    Settings settings_;
    std::mt19937_64 random_;
    std::unordered_map<uint64_t, MatchPtr> byRoom_;        // numbers still coming
    std::unordered_map<uint64_t, MatchPtr> byConnection_;  // present players
    std::unordered_map<std::string, MatchPtr> byAccount_;  // every player of a started, undecided duel
};

}  // namespace qv::services
