// Refereed duels on a real server, played by test clients that try what a cheating device would: read
// the opponent's number, claim counts, move out of turn, drop and come back, and a server killed mid-duel.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "services/DuelDevice.h"
#include "services/RunningServer.h"
#include "services/ServerWire.h"
#include "services/ServiceCore.h"
#include "services/ServiceTestDir.h"
#include "support/Subprocess.h"

using namespace qv::services;
using nlohmann::json;
using qvtest::ServerWire;

namespace {

// Polls `done` for up to ~5 s while the server's threads work.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

using qvtest::Device;
using qvtest::Duel;

std::optional<MatchRecord> storedMatch(const qvtest::ServiceTestDir& dir, const std::string& id) {
    std::string err;
    auto core = ServiceCore::openShared(dir.file("services.db"), err, {});
    if (!core) return std::nullopt;
    auto m = core->matches().find(id);
    if (!m.ok()) return std::nullopt;
    return m.value;
}

struct SimulatedServer : qvtest::RunningServer {
    std::shared_ptr<std::atomic<int64_t>> clock;
    explicit SimulatedServer(std::shared_ptr<std::atomic<int64_t>> c = std::make_shared<std::atomic<int64_t>>(1700000000000))
        : RunningServer(options(c)), clock(c) {}
    static ServiceServer::Options options(const std::shared_ptr<std::atomic<int64_t>>& c) {
        ServiceServer::Options o;
        o.threads = 2;
        o.core.clock = [c] { return c->load(); };
        o.clock = [c] { return c->load(); };
        o.sweepEvery = std::chrono::milliseconds(5);
        return o;
    }
    void advance(int64_t ms) { *clock += ms; }
};

}  // namespace

// A whole duel: neither device hears the other's number before the winning guess, the counts a device
// sends along are ignored (the server marks each guess itself and tells both), and the match is stored
// with both numbers, every guess and the winner.
TEST(DuelReferee, TheServerMarksEveryGuessAndNeitherDeviceLearnsTheOtherNumberBeforeTheEnd) {
    SimulatedServer run;
    asio::io_context io;
    Duel d(io, run.port(), "907", "586");  // no digit of either in 1, 2 or 3
    Device& f = *d.first;
    Device& s = *d.second;
    const std::string fNumber = d.firstNumber, sNumber = d.secondNumber;

    // Marked against the other player's number by the game's rules, whoever moves first; the claimed
    // counts are nonsense.
    const std::vector<qvtest::Move> moves = qvtest::missingMoves(d);
    qvtest::playMoves(d, moves);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(f.heardValue(sNumber)) << "the first player heard the other's number";
    EXPECT_FALSE(s.heardValue(fNumber)) << "the second player heard the other's number";

    ASSERT_EQ(f.call({{"op", "duelGuess"}, {"guess", sNumber}})["correct"], 3);
    for (Device* dev : {&f, &s}) {
        auto e = dev->event("duelEnded");
        ASSERT_TRUE(e);
        EXPECT_EQ((*e)["result"], dev == &f ? "won" : "lost");
        EXPECT_EQ((*e)["reason"], "solved");
        EXPECT_EQ((*e)["winner"], f.participantId);
        EXPECT_EQ((*e)["numbers"][s.participantId], sNumber);  // now both may know
        EXPECT_EQ((*e)["numbers"][f.participantId], fNumber);
        // Two new accounts (1500 / 350): Glicko-2 moves each by 162.31.
        EXPECT_EQ((*e)["rating"], dev == &f ? 1662 : 1338);
        EXPECT_EQ((*e)["ratingChange"], dev == &f ? 162 : -162);
    }
    EXPECT_EQ(s.call({{"op", "duelGuess"}, {"guess", fNumber}})["status"], "NotFound");  // it is over
    const json ranked = s.call({{"op", "topScores"}, {"leaderboardId", "Ranked"}, {"count", 10}});
    ASSERT_EQ(ranked["entries"].size(), 2u);
    EXPECT_EQ(ranked["entries"][0]["score"], 1662);
    EXPECT_EQ(s.call({{"op", "submitScore"}, {"leaderboardId", "Ranked"}, {"score", 2000}})["status"], "Invalid");

    std::optional<MatchRecord> m;
    ASSERT_TRUE(eventually([&] { return (m = storedMatch(run.dir, d.matchId)) && m->outcome == "won"; }));
    EXPECT_EQ(m->players[0], f.account["id"]);
    EXPECT_EQ(m->players[1], s.account["id"]);
    EXPECT_EQ(m->numbers[0], fNumber);
    EXPECT_EQ(m->numbers[1], sNumber);
    EXPECT_EQ(m->winner, f.account["id"]);
    EXPECT_EQ(m->reason, "solved");
    ASSERT_EQ(m->guesses.size(), moves.size() + 1);
    EXPECT_EQ(m->guesses[1]["by"], 1);
    EXPECT_EQ(m->guesses[1]["guess"], "123");
    EXPECT_EQ(m->guesses[4]["correct"], 3);
}

// What the server refuses, each with its status, and that a refused request changes nothing.
TEST(DuelReferee, GuessesOutOfTurnOrOfTheWrongShapeAreRefused) {
    SimulatedServer run;
    asio::io_context io;
    Duel d(io, run.port(), "123", "456");
    Device& f = *d.first;
    Device& s = *d.second;
    struct Case {
        Device* by;
        json request;
        const char* status;
    };
    const std::vector<Case> cases = {
        {&s, {{"op", "duelGuess"}, {"guess", "111"}}, "NotYourTurn"},
        {&f, {{"op", "duelGuess"}, {"guess", "11"}}, "Invalid"},
        {&f, {{"op", "duelGuess"}, {"guess", "1111"}}, "Invalid"},
        {&f, {{"op", "duelGuess"}, {"guess", "1a1"}}, "Invalid"},
        {&f, {{"op", "duelGuess"}, {"guess", 111}}, "Invalid"},
        {&f, {{"op", "duelNumber"}, {"number", "999"}}, "Invalid"},  // a number is given once
        {&s, {{"op", "duelAbility"}, {"ability", 0}}, "NotYourTurn"},
        {&f, {{"op", "duelAbility"}, {"ability", 5}}, "Invalid"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.by->call(c.request)["status"], c.status) << c.request.dump();

    // Outside a room, nothing of a duel is known; a number of the wrong shape is refused.
    Device lone(io, run.port(), "Cy");
    EXPECT_EQ(lone.call({{"op", "duelGuess"}, {"guess", "111"}})["status"], "NotFound");
    EXPECT_EQ(lone.call({{"op", "duelNumber"}, {"number", "111"}})["status"], "NotFound");
    EXPECT_EQ(lone.call({{"op", "duelResume"}})["status"], "NotFound");
    EXPECT_EQ(lone.call({{"op", "duelNumber"}, {"number", "12"}})["status"], "Invalid");

    // Play goes on as if nothing had been tried.
    EXPECT_EQ(f.call({{"op", "duelGuess"}, {"guess", "111"}})["status"], "Ok");
    EXPECT_EQ(s.call({{"op", "duelGuess"}, {"guess", "111"}})["status"], "Ok");
}

// Reveal, Scout and Link are answered from the opponent's number, each once a duel, on the player's turn;
// the opponent hears which ability was used, never the answer.
TEST(DuelReferee, AbilitiesAreAnsweredFromTheOpponentsNumber) {
    SimulatedServer run;
    asio::io_context io;
    Duel d(io, run.port(), "307", "307");  // both the same, so the answers are checked whoever moves first
    Device& f = *d.first;
    Device& s = *d.second;
    const std::string number = "307";

    const json reveal = f.call({{"op", "duelAbility"}, {"ability", 0}, {"found", {0, 2}}});
    ASSERT_EQ(reveal["status"], "Ok");
    EXPECT_EQ(reveal["position"], 1);  // the only position not found yet
    EXPECT_EQ(reveal["digit"], 0);
    const json scout = f.call({{"op", "duelAbility"}, {"ability", 1}});
    EXPECT_EQ(scout["digits"], json::array({0, 3, 7}));
    const json link = f.call({{"op", "duelAbility"}, {"ability", 2}});
    ASSERT_EQ(link["status"], "Ok");
    const int i1 = link["index1"], i2 = link["index2"];
    EXPECT_NE(i1, i2);
    EXPECT_EQ(link["difference"], (number[size_t(i1)] - '0') - (number[size_t(i2)] - '0'));
    for (int ability : {0, 1, 2}) EXPECT_EQ(f.call({{"op", "duelAbility"}, {"ability", ability}})["status"], "Invalid");
    EXPECT_EQ(f.call({{"op", "duelAbility"}, {"ability", 3}})["status"], "Ok");  // Freeze: the opponent is told

    for (int ability : {0, 1, 2, 3}) {
        auto e = s.event("duelAbility");
        ASSERT_TRUE(e);
        EXPECT_EQ((*e)["by"], f.participantId);
        EXPECT_EQ((*e)["ability"], ability);
        EXPECT_FALSE(e->contains("digit"));
    }
}

// The turn time runs on the server's clock: a player who does not guess in time loses the turn.
TEST(DuelReferee, ATurnThatRunsOutPassesToTheOpponent) {
    SimulatedServer run;
    asio::io_context io;
    Duel d(io, run.port(), "123", "456");
    run.advance(30999);
    EXPECT_EQ(d.first->call({{"op", "ping"}})["status"], "Ok");
    EXPECT_EQ(d.second->call({{"op", "duelGuess"}, {"guess", "111"}})["status"], "NotYourTurn");
    run.advance(1);
    for (Device* dev : {d.first, d.second}) {
        auto e = dev->event("duelTurn");
        ASSERT_TRUE(e);
        EXPECT_EQ((*e)["turn"], d.second->participantId);
        EXPECT_EQ((*e)["timedOut"], d.first->participantId);
    }
    EXPECT_EQ(d.first->call({{"op", "duelGuess"}, {"guess", "111"}})["status"], "NotYourTurn");
    EXPECT_EQ(d.second->call({{"op", "duelGuess"}, {"guess", "111"}})["status"], "Ok");
}

// A dropped player has the grace time to come back on a new connection: the opponent is told to wait
// (a countdown, not a win), the turn clock stops meanwhile, and the duel goes on where it was. Past the
// grace time the absent player forfeits.
TEST(DuelReferee, ADroppedPlayerMayComeBackWithinTheGraceTimeAndForfeitsAfterIt) {
    SimulatedServer run;
    asio::io_context io;
    Duel d(io, run.port(), "123", "456");
    Device& f = *d.first;
    Device& s = *d.second;
    const std::string fNumber = d.firstNumber, sNumber = d.secondNumber;
    ASSERT_EQ(f.call({{"op", "duelGuess"}, {"guess", "789"}})["status"], "Ok");  // now the second's turn
    run.advance(10000);

    s.wire.reset();  // the second player's network goes
    auto away = f.event("duelOpponentAway");
    ASSERT_TRUE(away);
    EXPECT_EQ((*away)["participantId"], s.participantId);
    EXPECT_EQ((*away)["graceMs"], 20000);
    EXPECT_EQ(f.call({{"op", "duelGuess"}, {"guess", "111"}})["status"], "NotYourTurn");  // no moves while away

    run.advance(19999);  // just inside the grace time
    s.reconnect(io, run.port());
    const json state = s.call({{"op", "duelResume"}});
    ASSERT_EQ(state["status"], "Ok");
    EXPECT_EQ(state["matchId"], d.matchId);
    EXPECT_EQ(state["self"], s.participantId);
    EXPECT_EQ(state["number"], sNumber);
    EXPECT_EQ(state["turn"], s.participantId);
    EXPECT_EQ(state["turnMs"], 21000);  // the turn's time as it was when the player dropped
    ASSERT_EQ(state["guesses"].size(), 1u);
    EXPECT_EQ(state["guesses"][0]["guess"], "789");
    EXPECT_FALSE(s.heardValue(fNumber));
    auto back = f.event("duelOpponentBack");
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["participantId"], s.participantId);
    ASSERT_EQ(s.call({{"op", "duelGuess"}, {"guess", "000"}})["status"], "Ok");

    // The first player goes now, and stays away.
    f.wire.reset();
    ASSERT_TRUE(s.event("duelOpponentAway"));
    run.advance(19999);
    EXPECT_EQ(s.call({{"op", "ping"}})["status"], "Ok");
    EXPECT_FALSE(s.heardEvent("duelEnded"));
    run.advance(1);
    auto ended = s.event("duelEnded");
    ASSERT_TRUE(ended);
    EXPECT_EQ((*ended)["result"], "won");
    EXPECT_EQ((*ended)["reason"], "forfeit");
    std::optional<MatchRecord> m;
    ASSERT_TRUE(eventually([&] { return (m = storedMatch(run.dir, d.matchId)) && m->outcome == "won"; }));
    EXPECT_EQ(m->winner, s.account["id"]);
    EXPECT_EQ(m->reason, "forfeit");

    // Coming back late finds nothing to resume.
    f.reconnect(io, run.port());
    EXPECT_EQ(f.call({{"op", "duelResume"}})["status"], "NotFound");
}

// A draining server with nobody connected still holds the duels whose players may come back: it waits
// for their grace time to run out (both away: a draw, stored as such) before it exits, rather than exit
// at once and leave the match to be voided.
TEST(DuelReferee, ADrainingServerWaitsForTheDuelsItHoldsBeforeItExits) {
    SimulatedServer run;
    asio::io_context io;
    Duel d(io, run.port(), "123", "456");
    ASSERT_EQ(d.first->call({{"op", "duelGuess"}, {"guess", "789"}})["status"], "Ok");
    d.first->wire.reset();
    d.second->wire.reset();
    ASSERT_TRUE(eventually([&] { return run.server->connections() == 0; }));  // both away from now on
    run.server->drain();
    run.advance(19999);
    run.advance(1);
    std::optional<MatchRecord> m;
    ASSERT_TRUE(eventually([&] { return (m = storedMatch(run.dir, d.matchId)) && m->outcome == "draw"; }))
        << "outcome " << (m ? m->outcome : "none");
}

// Leaving the room in the middle of a duel concedes it. The rating that win gave feeds quick match: the
// winner (1662) and a new account (1500) are 162 apart, so they meet once the winner's band has widened
// to 200, 4 s into its wait on the server's clock.
TEST(DuelReferee, LeavingTheRoomConcedes) {
    SimulatedServer run;
    asio::io_context io;
    Duel d(io, run.port(), "123", "456");
    ASSERT_EQ(d.second->call({{"op", "leave"}})["status"], "Ok");
    auto e = d.first->event("duelEnded");
    ASSERT_TRUE(e);
    EXPECT_EQ((*e)["result"], "won");
    EXPECT_EQ((*e)["reason"], "conceded");
    ASSERT_EQ((*e)["rating"], 1662);

    ASSERT_EQ(d.first->call({{"op", "leave"}})["status"], "Ok");
    Device cy(io, run.port(), "Cy");
    ASSERT_EQ(d.first->call({{"op", "quickMatch"}})["status"], "Ok");
    ASSERT_EQ(cy.call({{"op", "quickMatch"}})["status"], "Ok");
    run.advance(3999);
    // Still apart after a round trip (the exact step is the table of room_service_test).
    ASSERT_EQ(cy.call({{"op", "ping"}})["status"], "Ok");
    EXPECT_FALSE(cy.heardEvent("roomConnected"));
    run.advance(1);
    EXPECT_TRUE(cy.event("roomConnected"));
    EXPECT_TRUE(d.first->event("roomConnected"));
}

#ifdef QORVEX_SERVICES_BIN
using qvtest::portOf;

// kill -9 of the server in the middle of a duel: neither device hears a result (their connections just
// end), and the server, started again on its data, marks the match void: no winner to book.
TEST(DuelReferee, AServerKilledMidDuelLeavesAVoidMatchAndNoWinner) {
    qvtest::ServiceTestDir dir;
    std::string matchId;
    {
        qvtest::Subprocess server({QORVEX_SERVICES_BIN, "--data-dir", dir.path(), "--port", "0", "--quiet"});
        const std::string port = portOf(server.readLine());
        ASSERT_FALSE(port.empty());
        asio::io_context io;
        Duel d(io, uint16_t(std::stoi(port)), "123", "456");
        matchId = d.matchId;
        ASSERT_EQ(d.first->call({{"op", "duelGuess"}, {"guess", "789"}})["status"], "Ok");
        ASSERT_TRUE(eventually([&] { return storedMatch(dir, matchId).has_value(); }));
        ::kill(server.pid(), SIGKILL);
        server.wait();
        for (Device* dev : {&d.a, &d.b}) {
            EXPECT_TRUE(dev->wire->closedByServer());
            EXPECT_FALSE(dev->heardEvent("duelEnded"));
        }
    }
    auto m = storedMatch(dir, matchId);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->outcome, "running");  // as the killed server left it
    qvtest::Subprocess again({QORVEX_SERVICES_BIN, "--data-dir", dir.path(), "--port", "0", "--quiet"});
    ASSERT_FALSE(portOf(again.readLine()).empty());
    m = storedMatch(dir, matchId);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->outcome, "void");
    EXPECT_EQ(m->reason, "failure");
    EXPECT_EQ(m->winner, "");
    std::string err;
    auto core = ServiceCore::openShared(dir.file("services.db"), err, {});
    ASSERT_TRUE(core) << err;
    EXPECT_TRUE(core->leaderboards().top("Ranked", 10).value.empty()) << "a void match rates nobody";
    ::kill(again.pid(), SIGTERM);
    again.wait();
}
#endif
