// Game processes on three qorvex-services nodes of one cluster (one PostgreSQL, one NATS): a duel across
// nodes to its end, an invitation from node 1 accepted on node 3, and a node killed mid-duel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <asio.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "services/ServerWire.h"
#include "services/ServiceTestDir.h"
#include "support/RealServers.h"
#include "support/StoreEngines.h"
#include "support/GamePlayer.h"
#include "support/ServiceNode.h"
#include "support/Subprocess.h"

#ifdef QORVEX_SERVICES_BIN

namespace {

using nlohmann::json;
using qvtest::Subprocess;

using Player = qvtest::GamePlayer;
using qvtest::bothInMatch;
using qvtest::patience;
using qvtest::pastPreMatch;

void quickMatch(Player& a, Player& b) {
    for (Player* p : {&a, &b}) ASSERT_TRUE(p->tap("**/QuickMatch"));
    bothInMatch(a, b);
}

using Node = qvtest::ServiceNode;

struct ClusterDuel : qvtest::ThreeNodeCluster {
    // The games' clocks are simulated and, in a fast build, run their 20 s wait for a partner in less real
    // time than the nodes' wait for a partner on the same node (--match-local-ms): without it the robot
    // would come first. These tests are about duels across nodes, so players pair across at once.
    ClusterDuel() { nodeOptions = {"--match-local-ms", "0"}; }
    qvtest::ServiceTestDir adaDir, bobDir, cyDir;
    // Every node, starting with node `first`: the player's game reaches that node first and the others after.
    std::string servers(size_t first) const {
        std::string out;
        for (size_t i = 0; i < nodes.size(); ++i) out += (i ? "," : "") + nodes[(first + i) % nodes.size()]->address();
        return out;
    }
};

}  // namespace

TEST_F(ClusterDuel, PlayersOnTwoNodesDuelToTheEndAndAnInvitationFromNode1IsAcceptedOnNode3) {
    Player ada(adaDir.path(), servers(0), "Ada", 1), bob(bobDir.path(), servers(1), "Bob", 2);
    ASSERT_TRUE(ada.toDuelMenu());
    ASSERT_TRUE(bob.toDuelMenu());
    quickMatch(ada, bob);
    if (HasFatalFailure()) return;
    ASSERT_EQ(qvtest::duelWonBy(bob, ada, true).first, 1);
    EXPECT_EQ(bob.quit(), 0);
    EXPECT_EQ(ada.quit(), 0);

    // Ada again, on node 1, invites Cy, who plays on node 3 and accepts from the inbox.
    Player ada2(adaDir.path(), servers(0), "Ada", 3), cy(cyDir.path(), servers(2), "Cy", 4);
    ASSERT_TRUE(cy.toDuelMenu());
    ASSERT_TRUE(ada2.toDuelMenu());
    // Bob may still be listed a moment after he left: Cy is picked by name.
    const std::string cyEntry = ada2.openListUntilItShows("**/InviteFriend", "FriendPicker", "Cy");
    ASSERT_FALSE(cyEntry.empty()) << ada2.ask("tree **/FriendPicker").dump();
    ASSERT_TRUE(ada2.tapWhenReady(cyEntry)) << ada2.ask("tree **/FriendPicker").dump();
    ada2.ask("frames 10");
    cy.ask("frames 30");
    const std::string invitation = cy.openListUntilItShows("**/Inbox", "InvitationInbox", "Ada");
    ASSERT_FALSE(invitation.empty()) << cy.ask("tree **/InvitationInbox").dump();
    ASSERT_TRUE(cy.tapWhenReady(invitation)) << cy.ask("tree **/InvitationInbox").dump();
    bothInMatch(ada2, cy);
    if (HasFatalFailure()) return;
    EXPECT_EQ(cy.ask("text **/PreMatch/Card/Versus/OpponentSide/Name")["text"], "Ada");
    EXPECT_EQ(ada2.ask("text **/PreMatch/Card/Versus/OpponentSide/Name")["text"], "Cy");
    ada2.quit();
    cy.quit();
}

// Ada waited for the quick match, so her node holds the duel; Bob's node dies mid-duel. Ada's game shows
// that Bob is away (never a win), Bob's game comes back through another node with its session and resumes
// the duel there, and they play it to its end.
TEST_F(ClusterDuel, ANodeKilledMidDuelLeavesItsPlayerTheGraceTimeToComeBackThroughAnotherNode) {
    Player ada(adaDir.path(), servers(0), "Ada", 1), bob(bobDir.path(), servers(1), "Bob", 2);
    ASSERT_TRUE(ada.toDuelMenu());
    ASSERT_TRUE(bob.toDuelMenu());
    // Ada's request waits before Bob's comes, so her node holds the duel.
    ASSERT_TRUE(ada.tap("**/QuickMatch"));
    for (const auto asked = patience(10);
         asked() && ada.ask("text **/CreatnMatchOverlay/Card/Status").value("text", "") != "WAITING FOR PLAYERS TO JOIN...";)
        ada.ask("frames 2");
    ASSERT_TRUE(bob.tap("**/QuickMatch"));
    bothInMatch(ada, bob);
    if (HasFatalFailure()) return;
    // Into the duel itself, on Bob's turn (Ada misses hers if it comes first): each game's own turn clock
    // runs on the simulated clock, the server's on the real one, so the turn that matters is the one the
    // test waits through.
    pastPreMatch(ada, bob);
    ASSERT_EQ(ada.ask("secret")["secretNumber"], "");
    const auto bobsTurn = patience(20);
    while (bobsTurn() && !(bob.run()["playerTurn"] == 0 && !bob.run()["changingTurns"])) {
        if (ada.run()["playerTurn"] == 0 && !ada.run()["changingTurns"] && ada.run()["tries"] == 0) {
            ada.ask("type 999");
            ada.tap("**/Check");
        }
        ada.ask("frames 10");
        bob.ask("frames 10");
    }
    ASSERT_EQ(bob.run()["playerTurn"], 0);

    const auto killed = std::chrono::steady_clock::now();
    nodes[1].reset();  // kill -9 of Bob's node
    const auto told = patience(10);
    while (told() && !ada.present("Away")) ada.ask("frames 2");
    EXPECT_EQ(ada.ask("text **/OpponentPanel/Away/Label")["text"], "OPPONENT AWAY");
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(5));
    ASSERT_TRUE(qvtest::duelGoesOn(ada, bob));
    EXPECT_FALSE(ada.run()["alreadyFinished"]);
    EXPECT_EQ(qvtest::playDuelOut(bob, ada, true).first, 1);

    // What Bob's game saved is in the shared store: his device key opens it on any node.
    const json account = bob.account();
    asio::io_context io;
    qvtest::ServerWire w(io, nodes[2]->port);
    ASSERT_EQ(w.call({{"op", "signIn"}, {"accountId", account["accountId"]}, {"key", account["key"]}})["status"], "Ok");
    const json save = w.call({{"op", "openSave"}, {"name", "QorvexData"}});
    ASSERT_EQ(save["status"], "Ok");
    EXPECT_GE(save["original"]["meta"]["version"].get<int>(), 1);
    EXPECT_FALSE(save["original"]["data"].get<std::string>().empty());
    ada.quit();
    bob.quit();
}

#endif
