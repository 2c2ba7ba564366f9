// Several qorvex-services nodes on one real PostgreSQL and one real NATS, spoken to over the wire.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <tuple>

#include "services/Base64.h"
#include "services/MetricsText.h"
#include "services/ServerWire.h"
#include "services/Schema.h"
#include "services/ServiceTestDir.h"
#include "services/cluster/Postgres.h"
#include "support/RealServers.h"
#include "support/StoreEngines.h"
#include "support/Subprocess.h"
#include "support/TcpProxy.h"
#include "support/ServiceNode.h"
#include "support/TestCertificate.h"

#ifdef QORVEX_SERVICES_BIN

using nlohmann::json;
using qvtest::ServerWire;

namespace {

using Node = qvtest::ServiceNode;

struct Cluster : qvtest::ThreeNodeCluster {
    asio::io_context io;
    std::unique_ptr<ServerWire> wire(size_t node) { return std::make_unique<ServerWire>(io, nodes[node]->port); }
    // A new account signed in on `node`: its answer (account, key, token).
    json signUp(ServerWire& w, const std::string& name) {
        json a = w.call({{"op", "signUp"}, {"name", name}});
        EXPECT_EQ(a.value("status", ""), "Ok") << a.dump();
        return a;
    }
};

using qvtest::eventually;  // servers are waited for, never slept on
std::string readyz(const Node& n) { return qvtest::httpGet(n.metricsPort, "/readyz").substr(0, 12); }

std::string data(const std::string& s) { return qv::services::Base64::encode(qv::services::Bytes(s.begin(), s.end())); }
std::string text(const json& ev) {
    auto b = qv::services::Base64::decode(ev.value("data", ""));
    return b ? std::string(b->begin(), b->end()) : std::string();
}

// Each of two players in a room sends `n` reliable messages; each hears the other's, in order (and from
// `aId`, the first player's participant id, when given).
void relayBothWays(ServerWire& a, ServerWire& b, int n, const std::string& aId = {}) {
    for (int i = 0; i < n; ++i) {
        a.send({{"op", "send"}, {"reliable", true}, {"data", data("a" + std::to_string(i))}});
        b.send({{"op", "send"}, {"reliable", true}, {"data", data("b" + std::to_string(i))}});
    }
    for (int i = 0; i < n; ++i) {
        auto ma = a.event("message"), mb = b.event("message");
        ASSERT_TRUE(ma && mb) << i;
        EXPECT_EQ(text(*ma), "b" + std::to_string(i));
        EXPECT_EQ(text(*mb), "a" + std::to_string(i));
        if (!aId.empty()) {
            EXPECT_EQ((*mb)["senderId"], aId);
        }
    }
}

}  // namespace

// Two players on two nodes quick-match, hear the same room, relay in order both ways, and one leaving
// reaches the other.
TEST_F(Cluster, PlayersOnTwoNodesQuickMatchRelayInOrderAndHearTheLeave) {
    auto a = wire(0), b = wire(1);
    const json ada = signUp(*a, "Ada"), bob = signUp(*b, "Bob");
    EXPECT_EQ(a->call({{"op", "quickMatch"}})["status"], "Ok");
    EXPECT_EQ(b->call({{"op", "quickMatch"}})["status"], "Ok");
    auto ra = a->event("roomConnected"), rb = b->event("roomConnected");
    ASSERT_TRUE(ra && rb);
    EXPECT_TRUE((*ra)["success"].get<bool>());
    EXPECT_EQ((*ra)["participants"], (*rb)["participants"]);  // one order for both
    EXPECT_EQ((*rb)["self"]["playerId"], bob["account"]["id"]);
    relayBothWays(*a, *b, 50, (*ra)["self"]["participantId"]);
    // Each node relayed each message once, to the bus or from it, and timed it.
    for (size_t n : {0u, 1u}) {
        SCOPED_TRACE(n);
        for (const char* path : {"to_bus", "from_bus"}) {
            EXPECT_EQ(nodes[n]->metric(std::string("qorvex_relayed_messages_total{path=\"") + path + "\"}"), 50) << path;
            EXPECT_EQ(nodes[n]->metric(std::string("qorvex_relay_latency_seconds_count{path=\"") + path + "\"}"), 50) << path;
        }
        EXPECT_EQ(nodes[n]->metric("qorvex_relayed_messages_total{path=\"local\"}"), 0);
        EXPECT_EQ(nodes[n]->metric("qorvex_signed_in_players"), 1);
        EXPECT_EQ(nodes[n]->metric("qorvex_postgres_reconnects_total"), 0);
        EXPECT_EQ(nodes[n]->metric("qorvex_cluster_peers"), 2);
    }
    EXPECT_EQ(nodes[0]->metric("qorvex_rooms{state=\"connected\"}"), 1);  // the room lives on the node that opened it
    EXPECT_EQ(nodes[1]->metric("qorvex_rooms{state=\"connected\"}"), 0);
    EXPECT_EQ(b->call({{"op", "leave"}})["status"], "Ok");
    auto left = a->event("participantLeft");
    ASSERT_TRUE(left);
    EXPECT_EQ((*left)["participant"]["playerId"], bob["account"]["id"]);
    EXPECT_TRUE(a->event("peersDisconnected"));
    (void)ada;
}

// A quick match keeps a waiting player for players of its own node a while (here longer than the test
// takes): a player of another node asking meanwhile waits for a partner of its own node, and each pair
// relays without the bus.
TEST(ClusterMatch, AQuickMatchPairsPlayersOfOneNodeFirst) {
    std::string why;
    auto nats = qvtest::NatsServer::start(why);
    if (!nats) GTEST_SKIP() << "SKIPPED: " << why;
    const std::string store = qvtest::freshPostgresDatabase(why);
    if (store.empty()) GTEST_SKIP() << "SKIPPED: " << why;
    Node n1(store, nats->url(), "n1", {"--match-local-ms", "10000"});
    Node n2(store, nats->url(), "n2", {"--match-local-ms", "10000"});
    ASSERT_TRUE(n1.port && n2.port);
    ASSERT_TRUE(qvtest::ServiceNode::hearEachOther(std::vector<Node*>{&n1, &n2}));
    asio::io_context io;
    ServerWire ada(io, n1.port), bob(io, n2.port), cy(io, n1.port), dan(io, n2.port);
    for (auto [w, name] : {std::pair{&ada, "Ada"}, {&bob, "Bob"}, {&cy, "Cy"}, {&dan, "Dan"}})
        ASSERT_EQ(w->call({{"op", "signUp"}, {"name", name}})["status"], "Ok") << name;
    // Ada and Bob wait (answered before their room fills); Cy and Dan come to them (their rooms fill
    // before the answer, which the events are read past).
    for (ServerWire* w : {&ada, &bob}) ASSERT_EQ(w->call({{"op", "quickMatch"}})["status"], "Ok");
    for (ServerWire* w : {&cy, &dan}) w->send({{"op", "quickMatch"}});
    const struct {
        ServerWire* player;
        const char* peer;
    } pairs[] = {{&ada, "Cy"}, {&cy, "Ada"}, {&bob, "Dan"}, {&dan, "Bob"}};
    for (const auto& p : pairs) {
        auto r = p.player->event("roomConnected");
        ASSERT_TRUE(r && (*r)["success"].get<bool>()) << p.peer;
        std::vector<std::string> names;
        for (const auto& m : (*r)["participants"])
            if (m["participantId"] != (*r)["self"]["participantId"]) names.push_back(m["displayName"]);
        EXPECT_EQ(names, std::vector<std::string>{p.peer});
    }
    relayBothWays(ada, cy, 3);
    relayBothWays(bob, dan, 3);
    for (Node* n : {&n1, &n2}) {
        EXPECT_EQ(n->metric("qorvex_rooms{state=\"connected\"}"), 1);
        EXPECT_EQ(n->metric("qorvex_relayed_messages_total{path=\"to_bus\"}"), 0);
    }
}

// The friend screen lists players of every node; an invitation from node 1 reaches node 3, and
// accepting it there fills the room on node 1. A decline elsewhere tells the inviter.
TEST_F(Cluster, AnInvitationFromOneNodeIsAcceptedOnAnother) {
    auto a = wire(0), c = wire(2);
    const json ada = signUp(*a, "Ada"), cy = signUp(*c, "Cy");
    json players;
    for (int i = 0; i < 50; ++i) {  // presence is written a moment after the sign-in
        players = a->call({{"op", "players"}});
        if (players["players"].size() == 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(players["players"].size(), 1u) << players.dump();
    EXPECT_EQ(players["players"][0]["displayName"], "Cy");
    EXPECT_EQ(a->call({{"op", "invite"}, {"playerId", cy["account"]["id"]}})["status"], "Ok");
    auto inv = c->event("invitation");
    ASSERT_TRUE(inv);
    EXPECT_EQ((*inv)["invitation"]["inviter"]["displayName"], "Ada");
    const json listed = c->call({{"op", "invitations"}});
    ASSERT_EQ(listed["invitations"].size(), 1u);
    const std::string id = listed["invitations"][0]["invitationId"];
    EXPECT_EQ(id, (*inv)["invitation"]["invitationId"]);
    EXPECT_EQ(c->call({{"op", "accept"}, {"invitationId", id}})["status"], "Ok");
    auto ra = a->event("roomConnected"), rc = c->event("roomConnected");
    ASSERT_TRUE(ra && rc);
    EXPECT_TRUE((*rc)["success"].get<bool>());
    EXPECT_EQ((*ra)["participants"], (*rc)["participants"]);
    EXPECT_TRUE(c->call({{"op", "invitations"}})["invitations"].empty());
    // Accepted once: it is gone from the store.
    EXPECT_NE(c->call({{"op", "accept"}, {"invitationId", id}})["status"], "Ok");

    // A second invitation, declined on node 3: the inviter on node 1 hears the room could not be made.
    EXPECT_EQ(a->call({{"op", "leave"}})["status"], "Ok");
    EXPECT_EQ(a->call({{"op", "invite"}, {"playerId", cy["account"]["id"]}})["status"], "Ok");
    auto inv2 = c->event("invitation");
    ASSERT_TRUE(inv2);
    EXPECT_EQ(c->call({{"op", "decline"}, {"invitationId", (*inv2)["invitation"]["invitationId"]}})["status"], "Ok");
    auto refused = a->event("roomConnected");
    ASSERT_TRUE(refused);
    EXPECT_FALSE((*refused)["success"].get<bool>());
    (void)ada;
}

// Saves and leaderboards read the same from every node, and a sign-out on one node cuts the
// connections that resumed the session on others.
TEST_F(Cluster, StoredDataReadsTheSameEverywhereAndASignOutEndsTheSessionOnEveryNode) {
    auto a = wire(0);
    const json ada = signUp(*a, "Ada");
    ASSERT_EQ(a->call({{"op", "openSave"}, {"name", "QorvexData"}})["status"], "Ok");
    ASSERT_EQ(a->call({{"op", "commitSave"}, {"name", "QorvexData"}, {"basedOn", 0}, {"data", data("progress")}})["status"], "Ok");
    ASSERT_EQ(a->call({{"op", "submitScore"}, {"leaderboardId", "leaderboard_leaderboard"}, {"score", 7}})["status"], "Ok");
    std::vector<std::unique_ptr<ServerWire>> others;
    for (size_t n : {1u, 2u}) {
        auto w = wire(n);
        ASSERT_EQ(w->call({{"op", "resume"}, {"token", ada["token"]}})["status"], "Ok");
        const json s = w->call({{"op", "openSave"}, {"name", "QorvexData"}});
        EXPECT_EQ(text(s["original"]), "progress");
        EXPECT_EQ(s["original"]["meta"]["version"], 1);
        // A commit based on the version before is a conflict on any node.
        EXPECT_EQ(w->call({{"op", "commitSave"}, {"name", "QorvexData"}, {"basedOn", 0}, {"data", data("old")}})["status"], "Conflict");
        const json top = w->call({{"op", "topScores"}, {"leaderboardId", "leaderboard_leaderboard"}, {"count", 10}});
        ASSERT_EQ(top["entries"].size(), 1u);
        EXPECT_EQ(top["entries"][0]["score"], 7);
        others.push_back(std::move(w));
    }
    EXPECT_EQ(a->call({{"op", "signOut"}})["status"], "Ok");
    for (auto& w : others) EXPECT_TRUE(w->closedByServer(5000));
}

// kill -9 of a node during a duel: its peer hears the other side leave within 5 s, and the player of the
// dead node resumes its session on another node with everything it saved.
TEST_F(Cluster, ANodeKilledMidDuelEndsTheRoomForThePeerAndItsPlayerGoesOnElsewhere) {
    auto a = wire(0), b = wire(1);
    signUp(*a, "Ada");
    const json bob = signUp(*b, "Bob");
    ASSERT_EQ(b->call({{"op", "openSave"}, {"name", "QorvexData"}})["status"], "Ok");
    ASSERT_EQ(b->call({{"op", "commitSave"}, {"name", "QorvexData"}, {"basedOn", 0}, {"data", data("bob's")}})["status"], "Ok");
    EXPECT_EQ(a->call({{"op", "quickMatch"}})["status"], "Ok");
    EXPECT_EQ(b->call({{"op", "quickMatch"}})["status"], "Ok");
    ASSERT_TRUE(a->event("roomConnected") && b->event("roomConnected"));

    const auto killed = std::chrono::steady_clock::now();
    nodes[1]->kill();
    auto left = a->event("participantLeft", 6000);
    ASSERT_TRUE(left);
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(5));
    EXPECT_EQ((*left)["participant"]["playerId"], bob["account"]["id"]);
    EXPECT_TRUE(a->event("peersDisconnected"));

    auto again = wire(2);
    ASSERT_EQ(again->call({{"op", "resume"}, {"token", bob["token"]}})["status"], "Ok");
    const json s = again->call({{"op", "openSave"}, {"name", "QorvexData"}});
    EXPECT_EQ(text(s["original"]), "bob's");
    // And a new quick match with Ada, now across nodes 1 and 3.
    EXPECT_EQ(a->call({{"op", "quickMatch"}})["status"], "Ok");
    EXPECT_EQ(again->call({{"op", "quickMatch"}})["status"], "Ok");
    auto ra = a->event("roomConnected");
    ASSERT_TRUE(ra);
    EXPECT_TRUE((*ra)["success"].get<bool>());
}

// A node that loses NATS refuses new rooms with Unavailable, and takes them again once NATS is back.
TEST_F(Cluster, ANodeWithoutItsBusRefusesNewRoomsAndRecoversByItself) {
    auto a = wire(0);
    signUp(*a, "Ada");
    nats->stop();
    json refused;
    for (int i = 0; i < 40; ++i) {
        refused = a->call({{"op", "quickMatch"}});
        if (refused.value("status", "") == "Unavailable") break;
        a->call({{"op", "leave"}});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(refused["status"], "Unavailable");
    // What needs no other node goes on.
    EXPECT_EQ(a->call({{"op", "getInt"}, {"key", "normal"}})["status"], "Ok");
    ASSERT_TRUE(nats->restart());
    json back;
    for (int i = 0; i < 100; ++i) {
        back = a->call({{"op", "quickMatch"}});
        if (back.value("status", "") == "Ok") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(back["status"], "Ok");
}

// The limits that guard accounts count once for the cluster: sign-ups from one address spread over two
// nodes make as many accounts as the limit allows on one, and wrong keys counted on one node refuse that
// address on the other, while the owner from elsewhere still signs in there.
TEST_F(Cluster, SignUpsAndWrongKeysFromOneAddressCountOnceForAllNodes) {
    const std::vector<std::string> limits = {"--limit", "sign-up-per-address=10/1", "--limit", "sign-in-failures-per-account-address=3/1"};
    for (const char* id : {"n4", "n5"}) nodes.push_back(std::make_unique<Node>(store, nats->url(), id, limits));
    std::map<std::string, int> got;
    json made;
    for (int i = 0; i < 20; ++i) {
        ServerWire w(io, nodes[3 + i % 2]->port);
        const json a = w.call({{"op", "signUp"}, {"name", "Fan"}});
        ++got[a.value("status", "")];
        if (a.value("status", "") == "Ok") made = a;
    }
    EXPECT_EQ(got, (std::map<std::string, int>{{"Ok", 10}, {"RateLimited", 10}}));
    ASSERT_TRUE(made.contains("key"));
    const json wrong = {{"op", "signIn"}, {"accountId", made["account"]["id"]}, {"key", std::string(64, 'a')}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ServerWire(io, nodes[3]->port).call(wrong)["status"], "NotFound");
    EXPECT_EQ(ServerWire(io, nodes[4]->port).call(wrong)["status"], "RateLimited");
    ServerWire owner(io, nodes[4]->port, "127.0.0.2");
    EXPECT_EQ(owner.call({{"op", "signIn"}, {"accountId", made["account"]["id"]}, {"key", made["key"]}})["status"], "Ok");
}

#endif

#ifdef QORVEX_SERVICES_BIN
// The room's host is the node that dies: its guest on another node hears the peer leave all the same.
TEST_F(Cluster, TheHostNodeKilledMidDuelEndsTheRoomForItsGuestElsewhere) {
    auto a = wire(0), b = wire(1);
    signUp(*a, "Ada");
    signUp(*b, "Bob");
    EXPECT_EQ(b->call({{"op", "quickMatch"}})["status"], "Ok");  // Bob waits: the room is on node 2
    EXPECT_EQ(a->call({{"op", "quickMatch"}})["status"], "Ok");
    ASSERT_TRUE(a->event("roomConnected") && b->event("roomConnected"));
    const auto killed = std::chrono::steady_clock::now();
    nodes[1]->kill();
    auto left = a->event("participantLeft", 6000);
    ASSERT_TRUE(left);
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(5));
    EXPECT_TRUE(a->event("peersDisconnected"));
}
#endif

#ifdef QORVEX_SERVICES_BIN
// Two nodes on a NATS server that speaks only TLS (--bus tls://, --bus-ca): players on each quick-match and
// relay both ways through it. A node that does not trust the bus's certificate does not start, and says why.
TEST(ClusterTls, NodesRelayOverATlsBusAndANodeRefusesAnUnknownCertificate) {
    qvtest::ServiceTestDir certs;
    std::string err;
    ASSERT_TRUE(qvtest::writeSelfSignedCertificate(certs.file("bus.pem"), certs.file("bus.key"), {"localhost"}, {"127.0.0.1"}, err)) << err;
    ASSERT_TRUE(qvtest::writeSelfSignedCertificate(certs.file("other.pem"), certs.file("other.key"), {"localhost"}, {"127.0.0.1"}, err))
        << err;
    std::string why;
    const qvtest::NatsServer::Tls tls{certs.file("bus.pem"), certs.file("bus.key")};
    auto nats = qvtest::NatsServer::start(why, &tls);
    if (!nats) GTEST_SKIP() << "SKIPPED: " << why;
    const std::string store = qvtest::freshPostgresDatabase(why);
    if (store.empty()) GTEST_SKIP() << "SKIPPED: " << why;

    Node n1(store, nats->url(), "n1", {"--bus-ca", certs.file("bus.pem")});
    Node n2(store, nats->url(), "n2", {"--bus-ca", certs.file("bus.pem")});
    ASSERT_TRUE(n1.port && n2.port);
    ASSERT_TRUE(qvtest::ServiceNode::hearEachOther(std::vector<Node*>{&n1, &n2}));
    asio::io_context io;
    ServerWire a(io, n1.port), b(io, n2.port);
    EXPECT_EQ(a.call({{"op", "signUp"}, {"name", "Ada"}})["status"], "Ok");
    EXPECT_EQ(b.call({{"op", "signUp"}, {"name", "Bob"}})["status"], "Ok");
    EXPECT_EQ(a.call({{"op", "quickMatch"}})["status"], "Ok");
    EXPECT_EQ(b.call({{"op", "quickMatch"}})["status"], "Ok");
    auto ra = a.event("roomConnected"), rb = b.event("roomConnected");
    ASSERT_TRUE(ra && rb);
    ASSERT_TRUE((*ra)["success"].get<bool>());
    a.send({{"op", "send"}, {"reliable", true}, {"data", data("over tls")}});
    b.send({{"op", "send"}, {"reliable", true}, {"data", data("and back")}});
    auto mb = b.event("message"), ma = a.event("message");
    ASSERT_TRUE(ma && mb);
    EXPECT_EQ(text(*mb), "over tls");
    EXPECT_EQ(text(*ma), "and back");

    Node stranger(store, nats->url(), "n3", {"--bus-ca", certs.file("other.pem")}, false);
    EXPECT_EQ(stranger.port, 0);
    EXPECT_NE(stranger.output.find("cannot connect to NATS"), std::string::npos) << stranger.output;
    EXPECT_NE(stranger.output.find("certificate"), std::string::npos) << stranger.output;
}

// Two nodes given one --daily-key: the same number on both, and one attempt per account across them (the
// attempt lives in the shared store): begun on one node, carried on and ended on the other, refused
// again on the first.
TEST(ClusterDaily, NodesSharingTheKeyShareTheNumberAndTheAttempt) {
    std::string why;
    auto nats = qvtest::NatsServer::start(why);
    if (!nats) GTEST_SKIP() << "SKIPPED: " << why;
    const std::string store = qvtest::freshPostgresDatabase(why);
    if (store.empty()) GTEST_SKIP() << "SKIPPED: " << why;
    qvtest::ServiceTestDir keys;
    std::ofstream(keys.file("daily.key")) << "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n";
    Node n1(store, nats->url(), "n1", {"--daily-key", keys.file("daily.key")});
    Node n2(store, nats->url(), "n2", {"--daily-key", keys.file("daily.key")});
    ASSERT_TRUE(n1.port && n2.port);
    asio::io_context io;
    ServerWire a(io, n1.port), b(io, n2.port), c(io, n1.port);
    const json ada = a.call({{"op", "signUp"}, {"name", "Ada"}});
    ASSERT_TRUE(ada.value("daily", false));
    const json opened = a.call({{"op", "dailyStart"}});
    ASSERT_EQ(opened["status"], "Ok");
    const std::string day = opened["day"];
    const std::string first(opened["length"].get<size_t>(), '0');
    ASSERT_EQ(a.call({{"op", "dailyGuess"}, {"day", day}, {"guess", first}})["status"], "Ok");

    ASSERT_EQ(b.call({{"op", "resume"}, {"token", ada["token"]}})["status"], "Ok");
    const json there = b.call({{"op", "dailyStart"}});
    ASSERT_EQ(there["guesses"].size(), 1u) << there.dump();
    const json ended = b.call({{"op", "dailyConcede"}, {"day", day}});
    ASSERT_EQ(ended["status"], "Ok");
    const std::string number = ended["number"];
    const json again = a.call({{"op", "dailyGuess"}, {"day", day}, {"guess", number}});
    EXPECT_EQ(again["status"], "AlreadyPlayed");
    EXPECT_EQ(again["number"], number);

    const json bob = c.call({{"op", "signUp"}, {"name", "Bob"}});
    ASSERT_EQ(c.call({{"op", "dailyStart"}})["status"], "Ok");
    // Bob's second device on the other node ends the same attempt at the same moment: one of the two
    // ends it, the other finds it played (the account's row makes the nodes take turns).
    ServerWire d(io, n2.port);
    ASSERT_EQ(d.call({{"op", "resume"}, {"token", bob["token"]}})["status"], "Ok");
    c.send({{"op", "dailyConcede"}, {"day", day}, {"id", 90}});
    d.send({{"op", "dailyConcede"}, {"day", day}, {"id", 91}});
    const auto one = c.answer(90), other = d.answer(91);
    ASSERT_TRUE(one && other);
    std::multiset<std::string> outcomes = {(*one)["status"], (*other)["status"]};
    EXPECT_EQ(outcomes, (std::multiset<std::string>{"AlreadyPlayed", "Ok"}));
    EXPECT_EQ((*one)["number"], number) << "one key, one number on every node";
    EXPECT_EQ((*other)["number"], number);
}

// The first node of a new database, started while NATS is down, says only that: it leaves before the
// shared tables are made, so it has no rows of them to take along.
TEST(ClusterStart, ANodeWithoutNatsSaysSoAndNothingElse) {
    std::string why;
    const std::string store = qvtest::freshPostgresDatabase(why);
    if (store.empty()) GTEST_SKIP() << "SKIPPED: " << why;
    Node alone(store, "nats://127.0.0.1:" + std::to_string(qvtest::freeLoopbackPort()), "n1", {}, false);
    EXPECT_EQ(alone.port, 0);
    EXPECT_NE(alone.output.find("cannot connect to NATS"), std::string::npos) << alone.output;
    EXPECT_EQ(alone.output.find("ERROR"), std::string::npos) << alone.output;
}
#endif

#if defined(QORVEX_SERVICES_BIN) && defined(QORVEX_LOAD_BIN)
// qorvex-load's cluster modes for a moment against real nodes: rooms opened one at a time across two
// nodes, and the failover run (a node killed, its players resumed on another), so the tool keeps
// speaking the protocol as the nodes change.
TEST_F(Cluster, TheLoadToolsClusterModesRunBriefly) {
    auto run = [](std::vector<std::string> args) {
        args.insert(args.begin(), QORVEX_LOAD_BIN);
        qvtest::Subprocess p(args);
        std::string out;
        for (std::string line = p.readLine(60000); !line.empty(); line = p.readLine(60000)) out += line + "\n";
        return std::make_pair(p.wait(), out);
    };
    const std::string a = std::to_string(nodes[0]->port), b = std::to_string(nodes[1]->port);
    auto [rc, out] = run({"relay", "--rooms", "4", "--rate", "20", "--duration", "0.3", "--warmup", "0", "--threads", "2", "--port", a,
                          "--second-port", b, "--cross-share", "0.5"});
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("rooms paired one at a time: 4"), std::string::npos) << out;
    EXPECT_NE(out.find("  relay  "), std::string::npos) << out;

    // Refereed duels held by node 1, each with its other player on node 2; both nodes' CPU counted.
    std::tie(rc, out) = run({"duel", "--rooms", "4", "--rate", "20", "--duration", "0.3", "--warmup", "0", "--threads", "2", "--port", a,
                             "--second-port", b, "--server-pid", std::to_string(nodes[0]->proc->pid()), "--second-pid",
                             std::to_string(nodes[1]->proc->pid())});
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("  refereed guess  "), std::string::npos) << out;
    EXPECT_NE(out.find("both nodes' CPU per relayed message"), std::string::npos) << out;

    // The drain: node 2's idle players and duels move to node 3, and node 2 exits.
    std::tie(rc, out) = run({"drain", "--players", "6", "--rooms", "2", "--rate", "10", "--duel-seconds", "0.5", "--hold", "0.2", "--threads",
                             "2", "--port", b, "--move-ports", std::to_string(nodes[2]->port), "--drain-pid", std::to_string(nodes[1]->proc->pid())});
    EXPECT_EQ(rc, 0) << out;
    for (const char* e : {"duels cut short: 0 players of 4", "10 of 10 players elsewhere", "exited"})
        EXPECT_NE(out.find(e), std::string::npos) << "no \"" << e << "\" in\n" << out;
    EXPECT_EQ(nodes[1]->proc->wait(), 0);

    std::tie(rc, out) = run({"failover", "--players", "6", "--hold", "0.2", "--threads", "2", "--port", a, "--second-port",
                             std::to_string(nodes[2]->port), "--kill-pid", std::to_string(nodes[0]->proc->pid())});
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("all 6 back after"), std::string::npos) << out;
}

// A rolling upgrade's two versions on one database: the next build's migration (expand only: a column
// and a table the current build does not know) is applied as that build would, and a node of this build
// still starts on it (a rollback, or the old side of the upgrade) next to one that started before, and
// both serve; a schema two versions newer is refused with the reason.
TEST_F(Cluster, ANodeRunsOnASchemaOneVersionNewerAndRefusesTwo) {
    const Node& before = *nodes[0];
    std::string error;
    auto db = qv::services::postgres::connect(store, error);
    ASSERT_TRUE(db) << error;
    const int latest = qv::services::Schema::latestVersion(qv::services::Schema::Dialect::PostgreSQL);
    const std::string next = std::to_string(latest + 1);
    ASSERT_TRUE(db->exec(("ALTER TABLE accounts ADD COLUMN nickname TEXT; CREATE TABLE coming_soon(id BIGINT PRIMARY KEY); "
                          "INSERT INTO schema_version(version) VALUES (" + next + ")").c_str()))
        << db->lastError();
    Node after(store, nats->url(), "n4");
    ASSERT_NE(after.port, 0) << after.output;
    ServerWire a(io, after.port), b(io, before.port);
    const json ada = a.call({{"op", "signUp"}, {"name", "Ada"}});
    ASSERT_EQ(ada.value("status", ""), "Ok") << ada.dump();
    EXPECT_EQ(b.call({{"op", "resume"}, {"token", ada["token"]}})["status"], "Ok");
    EXPECT_EQ(b.call({{"op", "submitScore"}, {"leaderboardId", "leaderboard_leaderboard"}, {"score", 3}})["status"], "Ok");

    const std::string twoAhead = std::to_string(latest + 2);
    ASSERT_TRUE(db->exec(("INSERT INTO schema_version(version) VALUES (" + twoAhead + ")").c_str())) << db->lastError();
    Node refused(store, nats->url(), "n5", {}, false);
    EXPECT_EQ(refused.port, 0);
    EXPECT_NE(refused.output.find("written by a newer version (schema " + twoAhead), std::string::npos) << refused.output;
}
// SIGUSR1 drains a node: it is unready at once, opens no rooms, tells its players out of a room to move
// (they resume on another node), lets a duel it serves go on to its end, then moves those players too
// and exits. The time until its players are elsewhere is printed.
TEST_F(Cluster, ADrainedNodeMovesItsPlayersLetsItsDuelFinishAndExits) {
    using Clock = std::chrono::steady_clock;
    Node& n2 = *nodes[1];
    auto a = wire(0), b = wire(1), c = wire(1);
    signUp(*a, "Ada");
    const json bob = signUp(*b, "Bob"), cy = signUp(*c, "Cy");
    ASSERT_EQ(a->call({{"op", "quickMatch"}})["status"], "Ok");  // the duel's room lives on n1, Bob plays from n2
    ASSERT_EQ(b->call({{"op", "quickMatch"}})["status"], "Ok");
    ASSERT_TRUE(a->event("roomConnected") && b->event("roomConnected"));
    ASSERT_EQ(readyz(n2), "HTTP/1.1 200");

    const auto t0 = Clock::now();
    ASSERT_EQ(::kill(n2.proc->pid(), SIGUSR1), 0);
    ASSERT_TRUE(eventually([&] { return readyz(n2) == "HTTP/1.1 503"; }));
    const auto unready = Clock::now() - t0;
    // Cy, in no room, is told to move, resumes on n3 and is closed on n2.
    ASSERT_TRUE(c->event("move"));
    auto c3 = wire(2);
    ASSERT_EQ(c3->call({{"op", "resume"}, {"token", cy["token"]}})["status"], "Ok");
    const auto moved = Clock::now() - t0;
    EXPECT_TRUE(c->closedByServer());
    // A newcomer on the draining node cannot open a room there.
    auto d = wire(1);
    // (The move may come before either answer: the drain's sweep can reach Dee at any time.)
    d->send({{"op", "signUp"}, {"name", "Dee"}, {"id", 98}});
    d->send({{"op", "quickMatch"}, {"id", 99}});
    std::string status;
    bool told = false;
    while (auto f = d->next())
        if (f->value("event", "") == "move") told = true;
        else if (f->value("id", 0) == 99) status = f->value("status", "");
    EXPECT_EQ(status, "Unavailable");
    EXPECT_TRUE(told);

    // The duel goes on both ways through the draining node.
    relayBothWays(*a, *b, 5);
    if (HasFatalFailure()) return;
    // The duel ends: Bob moves too, and the empty node exits by itself.
    EXPECT_EQ(a->call({{"op", "leave"}})["status"], "Ok");
    ASSERT_TRUE(b->event("move"));
    auto b3 = wire(2);
    EXPECT_EQ(b3->call({{"op", "resume"}, {"token", bob["token"]}})["status"], "Ok");
    EXPECT_EQ(n2.proc->wait(), 0);
    const auto exited = Clock::now() - t0;
    using ms = std::chrono::milliseconds;
    std::cout << "drain: unready after " << std::chrono::duration_cast<ms>(unready).count() << " ms, idle player on another node after "
              << std::chrono::duration_cast<ms>(moved).count() << " ms, node exited after " << std::chrono::duration_cast<ms>(exited).count()
              << " ms (the duel's end included)\n";
}
#endif

#ifdef QORVEX_SERVICES_BIN
// A node cut off from NATS (its link to the bus goes through a relay the test cuts) still cuts the
// connections of a session signed out on another node meanwhile: the ended session reaches it through
// the store. After the partition heals the session stays ended there.
TEST(ClusterPartition, ASignOutReachesANodeCutOffFromTheBus) {
    std::string why;
    auto nats = qvtest::NatsServer::start(why);
    if (!nats) GTEST_SKIP() << "SKIPPED: " << why;
    const std::string store = qvtest::freshPostgresDatabase(why);
    if (store.empty()) GTEST_SKIP() << "SKIPPED: " << why;
    qvtest::TcpProxy link(nats->port());
    Node n1(store, nats->url(), "n1");
    Node n2(store, "nats://127.0.0.1:" + std::to_string(link.port()), "n2");
    ASSERT_TRUE(n1.port && n2.port);
    asio::io_context io;
    ServerWire a(io, n1.port), b(io, n2.port);
    const json ada = a.call({{"op", "signUp"}, {"name", "Ada"}});
    ASSERT_EQ(ada["status"], "Ok");
    ASSERT_EQ(b.call({{"op", "resume"}, {"token", ada["token"]}})["status"], "Ok");

    link.cut();
    ASSERT_TRUE(eventually([&] { return readyz(n2) == "HTTP/1.1 503"; })) << "n2 did not notice the partition";
    const auto signedOut = std::chrono::steady_clock::now();
    ASSERT_EQ(a.call({{"op", "signOut"}})["status"], "Ok");
    EXPECT_TRUE(b.closedByServer(8000)) << "the session goes on on the node cut off";
    std::cout << "cut off from NATS: the resumed connection closed "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - signedOut).count()
              << " ms after the sign-out\n";

    link.heal();
    ASSERT_TRUE(eventually([&] { return readyz(n2) == "HTTP/1.1 200"; })) << "n2 did not get its bus back";
    ServerWire again(io, n2.port);
    EXPECT_EQ(again.call({{"op", "resume"}, {"token", ada["token"]}})["status"], "NotFound");
}
#endif


#ifdef QORVEX_SERVICES_BIN
// A bus that requires a user: a node with --bus-creds joins it, one without is refused and says why.
TEST(ClusterStart, ANodeSignsInToABusThatRequiresAUser) {
    std::string why;
    auto nats = qvtest::NatsServer::start(why, nullptr, R"(authorization { users = [ {user: "n1", password: "pw-of-n1"} ] })");
    if (!nats) GTEST_SKIP() << "SKIPPED: " << why;
    const std::string store = qvtest::freshPostgresDatabase(why);
    if (store.empty()) GTEST_SKIP() << "SKIPPED: " << why;
    qvtest::ServiceTestDir dir;
    std::ofstream(dir.file("bus.creds")) << "user=n1\npassword=pw-of-n1\n";
    Node member(store, nats->url(), "n1", {"--bus-creds", dir.file("bus.creds")});
    EXPECT_NE(member.port, 0) << member.output;
    Node stranger(store, nats->url(), "n2", {}, false);
    EXPECT_EQ(stranger.port, 0);
    EXPECT_NE(stranger.output.find("cannot connect to NATS"), std::string::npos) << stranger.output;
}
#endif

#ifdef QORVEX_SERVICES_BIN
// The operators' commands given to one node act on the whole cluster: a ban or a revoked account ends
// the sessions on the other node at once, a setting is read everywhere, the list names every node; a
// drain given to a node's own port drains that node.
TEST(ClusterAdmin, CommandsToOneNodeReachThePlayersOfAnother) {
    std::string why;
    auto nats = qvtest::NatsServer::start(why);
    if (!nats) GTEST_SKIP() << "SKIPPED: " << why;
    const std::string store = qvtest::freshPostgresDatabase(why);
    if (store.empty()) GTEST_SKIP() << "SKIPPED: " << why;
    qvtest::ServiceTestDir dir;
    const std::string token = dir.file("admin.token");
    std::ofstream(token) << "9c4e1f7a2b8d3e6f0a5c9b1d7e2f4a8c6b0d3e9f1a7c5b2d8e4f6a0c3b9d1e7f\n";
    const std::vector<std::string> admin = {"--admin-port", "0", "--admin-token", token};
    Node n1(store, nats->url(), "n1", admin), n2(store, nats->url(), "n2", admin);
    ASSERT_TRUE(n1.adminPort && n2.adminPort);
    asio::io_context io;
    ServerWire bob(io, n1.port), ada(io, n2.port);
    const json b = bob.call({{"op", "signUp"}, {"name", "Bob"}}), a = ada.call({{"op", "signUp"}, {"name", "Ada"}});
    ASSERT_EQ(a.value("status", ""), "Ok");

    // Both nodes, each with its signed-in player (presence lands a moment after the sign-in).
    json listed;
    ASSERT_TRUE(eventually([&] {
        listed = qvtest::adminCommand(n1.adminPort, token, {"nodes"}).second["nodes"];
        return listed.size() == 2 && listed[0]["players"] == 1 && listed[1]["players"] == 1;
    })) << listed.dump();
    EXPECT_EQ(listed[0]["node"].get<std::string>().rfind("n1-", 0), 0u) << listed.dump();
    EXPECT_EQ(listed[0]["state"], "serving");
    EXPECT_FALSE(listed[1].contains("state"));  // only the node asked knows its own

    EXPECT_EQ(qvtest::adminCommand(n1.adminPort, token, {"set", "normal", "21"}).first, 0);
    EXPECT_EQ(ada.call({{"op", "getInt"}, {"key", "normal"}})["value"], 21);

    const auto [rc, ban] = qvtest::adminCommand(n1.adminPort, token, {"ban", "Ada"});
    EXPECT_EQ(rc, 0) << ban.dump();
    EXPECT_TRUE(ada.closedByServer()) << "a ban on n1 left Ada's connection on n2 open";
    ServerWire again(io, n2.port);
    EXPECT_EQ(again.call({{"op", "signIn"}, {"accountId", a["account"]["id"]}, {"key", a["key"]}})["error"], "banned");

    EXPECT_EQ(qvtest::adminCommand(n2.adminPort, token, {"revoke", b["account"]["id"]}).first, 0);
    EXPECT_TRUE(bob.closedByServer()) << "a revoke on n2 left Bob's connection on n1 open";

    EXPECT_EQ(qvtest::adminCommand(n2.adminPort, token, {"drain"}).first, 0);
    EXPECT_EQ(readyz(n2), "HTTP/1.1 503");
    EXPECT_EQ(readyz(n1), "HTTP/1.1 200");
    EXPECT_EQ(n2.metric("qorvex_node_state{state=\"draining\"}"), 1);
    EXPECT_TRUE(again.event("move"));
    EXPECT_EQ(n2.proc->wait(), 0);
}
#endif
