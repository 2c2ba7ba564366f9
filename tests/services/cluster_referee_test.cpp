// Refereed duels and ranked quick match on three qorvex-services nodes sharing one real PostgreSQL and one
// real NATS, played by test devices that try what a cheating one would.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <functional>
#include <string>

#include "services/DuelDevice.h"
#include "services/MatchStore.h"
#include "services/cluster/Postgres.h"
#include "support/Eventually.h"
#include "support/ServiceNode.h"

#ifdef QORVEX_SERVICES_BIN

using nlohmann::json;
using qv::services::MatchRecord;
using qv::services::MatchStore;
using qvtest::Device;
using qvtest::Duel;
using qvtest::eventually;

namespace {

constexpr int kGraceSeconds = 5;

struct ClusterReferee : qvtest::ThreeNodeCluster {
    asio::io_context io;
    std::unique_ptr<qv::services::Database> db;
    ClusterReferee() { nodeOptions = {"--limit", "duel-grace-seconds=" + std::to_string(kGraceSeconds)}; }
    void SetUp() override {
        ThreeNodeCluster::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string error;
        db = qv::services::postgres::connect(store, error);
        ASSERT_TRUE(db) << error;
    }
    uint16_t port(size_t node) const { return nodes[node]->port; }
    // The match as the shared store has it once `done` holds for it.
    std::optional<MatchRecord> storedWhen(const std::string& id, const std::function<bool(const MatchRecord&)>& done) {
        std::optional<MatchRecord> m;
        eventually([&] {
            auto r = MatchStore(*db).find(id);
            if (r.ok()) m = r.value;
            return m && done(*m);
        });
        return m;
    }
    void setRating(const Device& d, int rating) {
        const std::string sql = "INSERT INTO ratings(account, rating_milli, deviation_milli, volatility_nano, games, updated_ms) "
                                "SELECT id, " + std::to_string(rating * 1000) + ", 100000, 60000000, 10, 0 FROM accounts WHERE public_id = '" +
                                d.account["id"].get<std::string>() + "'";
        ASSERT_TRUE(db->exec(sql.c_str())) << db->lastError();
    }
};

// With the default grace time (20 s): room for a bus outage.
struct ClusterRefereeFullGrace : ClusterReferee {
    ClusterRefereeFullGrace() { nodeOptions.clear(); }
};

// The players a roomConnected event names, by account.
std::set<std::string> playersOf(const json& connected) {
    std::set<std::string> out;
    for (const auto& p : connected.value("participants", json::array())) out.insert(p.value("playerId", ""));
    return out;
}

}  // namespace

// Ann waits on node 1 and Bob joins from node 2: node 1 holds the room and so the duel. Bob's requests
// cross the bus and are checked there as on one server; neither device hears the other's number before
// the end, counts claimed are ignored, and the result, the ratings and the match row come from node 1.
TEST_F(ClusterReferee, PlayersOnTwoNodesPlayARefereedDuelHeldByTheRoomsNode) {
    Duel d(io, port(0), port(1), "907", "586");  // no digit of either in 1, 2 or 3
    ASSERT_FALSE(d.matchId.empty());
    Device& f = *d.first;
    Device& s = *d.second;
    EXPECT_EQ(s.call({{"op", "duelGuess"}, {"guess", "111"}})["status"], "NotYourTurn");
    EXPECT_EQ(d.b.call({{"op", "duelNumber"}, {"number", "123"}})["status"], "Invalid");  // given already
    EXPECT_EQ(f.call({{"op", "duelGuess"}, {"guess", "12"}})["status"], "Invalid");
    // Scout is answered from the other's number by the node that holds it; the other hears only the use.
    std::set<int> digits;
    for (char c : d.secondNumber) digits.insert(c - '0');
    EXPECT_EQ(f.call({{"op", "duelAbility"}, {"ability", 1}})["digits"], json(digits));
    auto used = s.event("duelAbility");
    ASSERT_TRUE(used);
    EXPECT_EQ((*used)["ability"], 1);

    const std::vector<qvtest::Move> moves = qvtest::missingMoves(d);
    qvtest::playMoves(d, moves);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(f.heardValue(d.secondNumber));
    EXPECT_FALSE(s.heardValue(d.firstNumber));

    ASSERT_EQ(f.call({{"op", "duelGuess"}, {"guess", d.secondNumber}})["correct"], 3);
    for (Device* dev : {&f, &s}) {
        auto e = dev->event("duelEnded");
        ASSERT_TRUE(e);
        EXPECT_EQ((*e)["result"], dev == &f ? "won" : "lost");
        EXPECT_EQ((*e)["winner"], f.participantId);
        EXPECT_EQ((*e)["numbers"][s.participantId], d.secondNumber);
        EXPECT_EQ((*e)["rating"], dev == &f ? 1662 : 1338);  // two new accounts, Glicko-2
        EXPECT_EQ((*e)["ratingChange"], dev == &f ? 162 : -162);
    }
    EXPECT_EQ(s.call({{"op", "duelGuess"}, {"guess", d.firstNumber}})["status"], "NotFound");

    const auto m = storedWhen(d.matchId, [](const MatchRecord& r) { return r.outcome == "won"; });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->node.rfind("n1-", 0), 0u) << m->node;  // the room's node held it
    EXPECT_EQ(m->players[0], f.account["id"]);
    EXPECT_EQ(m->numbers[1], d.secondNumber);
    EXPECT_EQ(m->winner, f.account["id"]);
    EXPECT_EQ(m->guesses.size(), moves.size() + 1);
    Device reader(io, port(2), "Cy");
    const json ranked = reader.call({{"op", "topScores"}, {"leaderboardId", "Ranked"}, {"count", 10}});
    ASSERT_EQ(ranked["entries"].size(), 2u) << ranked.dump();
    EXPECT_EQ(ranked["entries"][0]["score"], 1662);
}

// Each player drops in turn and comes back on a node it was not on: the duel goes on from there, the
// other hears it away and back. The guest of the room's node drops and stays away: it forfeits once the
// grace time is over.
TEST_F(ClusterReferee, ADroppedPlayerResumesOnAnyNodeWithinTheGraceTimeAndForfeitsPastIt) {
    Duel d(io, port(0), port(1), "123", "456");
    ASSERT_FALSE(d.matchId.empty());
    Device& ann = d.a;  // on node 1, which holds the duel
    Device& bob = d.b;
    ASSERT_EQ(d.first->call({{"op", "duelGuess"}, {"guess", "789"}})["status"], "Ok");
    ASSERT_TRUE(d.second->event("duelGuess"));

    struct Drop {
        Device& who;
        Device& other;
        size_t backOn;
    };
    for (const Drop& drop : {Drop{bob, ann, 2}, Drop{ann, bob, 1}}) {
        SCOPED_TRACE(drop.who.participantId);
        drop.who.wire.reset();
        auto away = drop.other.event("duelOpponentAway");
        ASSERT_TRUE(away);
        EXPECT_EQ((*away)["participantId"], drop.who.participantId);
        EXPECT_EQ((*away)["graceMs"], kGraceSeconds * 1000);
        drop.who.reconnect(io, port(drop.backOn));
        const json state = drop.who.call({{"op", "duelResume"}});
        ASSERT_EQ(state["status"], "Ok") << state.dump();
        EXPECT_EQ(state["matchId"], d.matchId);
        EXPECT_EQ(state["self"], drop.who.participantId);
        EXPECT_EQ(state["number"], &drop.who == &ann ? "123" : "456");
        auto back = drop.other.event("duelOpponentBack");
        ASSERT_TRUE(back);
        EXPECT_EQ((*back)["participantId"], drop.who.participantId);
        // Whoever's turn it is moves, from wherever it is now; both hear it.
        Device& mover = state["turn"] == drop.who.participantId ? drop.who : drop.other;
        ASSERT_EQ(mover.call({{"op", "duelGuess"}, {"guess", "000"}})["status"], "Ok");
        for (Device* dev : {&drop.who, &drop.other}) {
            auto e = dev->event("duelGuess");
            ASSERT_TRUE(e);
            EXPECT_EQ((*e)["by"], mover.participantId);
        }
    }
    EXPECT_FALSE(ann.heardValue("456"));
    EXPECT_FALSE(bob.heardValue("123"));

    bob.wire.reset();  // Bob (now on node 3) goes for good
    ASSERT_TRUE(ann.event("duelOpponentAway"));
    auto ended = ann.event("duelEnded", (kGraceSeconds + 10) * 1000);
    ASSERT_TRUE(ended);
    EXPECT_EQ((*ended)["result"], "won");
    EXPECT_EQ((*ended)["reason"], "forfeit");
    const auto m = storedWhen(d.matchId, [](const MatchRecord& r) { return r.outcome == "won"; });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->winner, ann.account["id"]);
    EXPECT_EQ(m->reason, "forfeit");
    bob.reconnect(io, port(0));
    EXPECT_EQ(bob.call({{"op", "duelResume"}})["status"], "NotFound");
}

// kill -9 of the node that holds the duel: the player on the surviving node hears duelVoid as soon as the
// cluster takes that node for dead, the survivors mark the match void, nobody's rating moves, and
// neither player can take the duel up again.
TEST_F(ClusterReferee, KillingTheNodeThatHoldsTheDuelVoidsItAndBooksNothing) {
    Duel d(io, port(0), port(1), "123", "456");
    ASSERT_FALSE(d.matchId.empty());
    ASSERT_EQ(d.first->call({{"op", "duelGuess"}, {"guess", "789"}})["status"], "Ok");
    ASSERT_TRUE(storedWhen(d.matchId, [](const MatchRecord& r) { return r.outcome == "running"; }));
    nodes[0]->kill();
    auto voided = d.b.event("duelVoid", 10000);
    ASSERT_TRUE(voided);
    EXPECT_EQ((*voided)["matchId"], d.matchId);
    EXPECT_EQ((*voided)["reason"], "failure");
    EXPECT_FALSE(d.b.heardEvent("duelEnded"));
    const auto m = storedWhen(d.matchId, [](const MatchRecord& r) { return r.outcome != "running"; });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->outcome, "void");
    EXPECT_EQ(m->reason, "failure");
    EXPECT_EQ(m->winner, "");
    EXPECT_EQ(d.b.call({{"op", "duelGuess"}, {"guess", "000"}})["status"], "NotFound");
    EXPECT_TRUE(d.a.wire->closedByServer());  // Ann was on the dead node: her game shows the match void
    EXPECT_FALSE(d.a.heardEvent("duelEnded"));
    d.a.reconnect(io, port(2));
    EXPECT_EQ(d.a.call({{"op", "duelResume"}})["status"], "NotFound");
    const json ranked = d.a.call({{"op", "topScores"}, {"leaderboardId", "Ranked"}, {"count", 10}});
    EXPECT_TRUE(ranked["entries"].empty()) << ranked.dump();
}

// NATS goes and comes back in the middle of a duel between two players of one node: the duel goes on where
// it is held and ends with a result, stored and rated (the node comes back under a new name, and the duels
// it holds with it).
TEST_F(ClusterReferee, ADuelOfOneNodesPlayersOutlivesABusOutage) {
    Duel d(io, port(0), port(0), "123", "456");
    ASSERT_FALSE(d.matchId.empty());
    ASSERT_EQ(d.first->call({{"op", "duelGuess"}, {"guess", "789"}})["status"], "Ok");
    const auto before = storedWhen(d.matchId, [](const MatchRecord& r) { return r.outcome == "running"; });
    ASSERT_TRUE(before);
    auto readyz = [&] { return qvtest::httpGet(nodes[0]->metricsPort, "/readyz").substr(0, 12); };
    nats->stop();
    ASSERT_TRUE(eventually([&] { return readyz() == "HTTP/1.1 503"; }));
    ASSERT_TRUE(nats->restart());
    ASSERT_TRUE(eventually([&] { return readyz() == "HTTP/1.1 200"; }, std::chrono::seconds(20)));
    ASSERT_EQ(d.second->call({{"op", "duelGuess"}, {"guess", d.firstNumber}})["correct"], 3);
    auto ended = d.first->event("duelEnded");
    ASSERT_TRUE(ended);
    EXPECT_EQ((*ended)["result"], "lost");
    EXPECT_EQ((*ended)["rating"], 1338);
    const auto m = storedWhen(d.matchId, [](const MatchRecord& r) { return r.outcome != "running"; });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->outcome, "won");
    EXPECT_EQ(m->winner, d.second->account["id"]);
    EXPECT_EQ(m->node.rfind("n1-", 0), 0u) << m->node;
    EXPECT_NE(m->node, before->node);
}

// NATS goes and comes back in the middle of a duel between players of two nodes: the node that holds it
// takes the guest for away, and the guest's node takes the duel up again by itself once the bus is back
// (the holder's player hears the guest back); the guest plays on through it to the end.
TEST_F(ClusterRefereeFullGrace, ADuelAcrossNodesIsTakenUpAgainAfterABusOutage) {
    Duel d(io, port(0), port(1), "123", "456");
    ASSERT_FALSE(d.matchId.empty());
    ASSERT_EQ(d.first->call({{"op", "duelGuess"}, {"guess", "789"}})["status"], "Ok");
    nats->stop();
    auto away = d.a.event("duelOpponentAway");
    ASSERT_TRUE(away);
    EXPECT_EQ((*away)["participantId"], d.b.participantId);
    ASSERT_TRUE(nats->restart());
    auto back = d.a.event("duelOpponentBack", 15000);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["participantId"], d.b.participantId);
    // Bob's requests reach the duel again once his node heard where it is (the holder answers a guess of
    // the wrong shape: NotYourTurn or Invalid).
    ASSERT_TRUE(eventually([&] {
        const std::string st = d.b.call({{"op", "duelGuess"}, {"guess", "12"}})["status"];
        return st == "Invalid" || st == "NotYourTurn";
    }));
    if (d.second != &d.b) {
        ASSERT_EQ(d.a.call({{"op", "duelGuess"}, {"guess", "000"}})["status"], "Ok");
    }
    ASSERT_EQ(d.b.call({{"op", "duelGuess"}, {"guess", "123"}})["correct"], 3);
    for (Device* dev : {&d.a, &d.b}) {
        auto e = dev->event("duelEnded");
        ASSERT_TRUE(e);
        EXPECT_EQ((*e)["result"], dev == &d.b ? "won" : "lost");
    }
    const auto m = storedWhen(d.matchId, [](const MatchRecord& r) { return r.outcome != "running"; });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->outcome, "won");
    EXPECT_EQ(m->winner, d.b.account["id"]);
}

// Quick match across nodes pairs near ratings first, as one server does: 1500 and 2500 stay apart while
// 1550 on a third node meets the 1500; 2650 meets the 2500 once her band has widened to 150, 2 s into her
// wait.
TEST_F(ClusterReferee, QuickMatchPairsNearRatingsAcrossNodesAndWidensTheBandWithTheWait) {
    Device ann(io, port(0), "Ann"), bob(io, port(1), "Bob"), cy(io, port(2), "Cy"), dee(io, port(1), "Dee");
    for (auto [dev, rating] : {std::pair{&ann, 2500}, {&bob, 1500}, {&cy, 1550}, {&dee, 2650}}) setRating(*dev, rating);
    const auto annAsked = std::chrono::steady_clock::now();
    ASSERT_EQ(ann.call({{"op", "quickMatch"}})["status"], "Ok");
    ASSERT_EQ(bob.call({{"op", "quickMatch"}})["status"], "Ok");  // 1000 apart: both wait
    ASSERT_EQ(cy.call({{"op", "quickMatch"}})["status"], "Ok");
    auto rb = bob.event("roomConnected"), rc = cy.event("roomConnected");
    ASSERT_TRUE(rb && rc);
    const std::set<std::string> bobAndCy = {bob.account["id"], cy.account["id"]};
    EXPECT_EQ(playersOf(*rb), bobAndCy);
    EXPECT_EQ(playersOf(*rc), bobAndCy);
    EXPECT_EQ(ann.call({{"op", "ping"}})["status"], "Ok");
    EXPECT_FALSE(ann.heardEvent("roomConnected"));

    ASSERT_EQ(dee.call({{"op", "quickMatch"}})["status"], "Ok");
    auto ra = ann.event("roomConnected", 15000);
    ASSERT_TRUE(ra);
    EXPECT_GE(std::chrono::steady_clock::now() - annAsked, std::chrono::seconds(2));
    EXPECT_EQ(playersOf(*ra), (std::set<std::string>{ann.account["id"], dee.account["id"]}));
    auto rd = dee.event("roomConnected");
    ASSERT_TRUE(rd);
    EXPECT_TRUE((*rd)["success"].get<bool>());
}

#endif
