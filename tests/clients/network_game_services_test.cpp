#include <gtest/gtest.h>

#include <asio.hpp>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "clients/NetworkAccount.h"
#include "clients/NetworkGameServices.h"
#include "clients/SignInDialog.h"
#include "support/ScriptedTcpServer.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "platform/ServiceIds.h"
#include "services/ServiceServer.h"
#include "services/RunningServer.h"
#include "services/ServiceTestDir.h"
#include "support/TestCertificate.h"
#include "ui/InputField.h"
#include "ui/PictureStore.h"
#include "ui/Text.h"
#include "ui/UiSystem.h"

using namespace qv;
using namespace std::chrono_literals;

namespace {

using Status = GameServices::Status;
using Bytes = GameServices::Bytes;

// Writes down everything a room tells it, as the duel manager would hear it.
struct RecordingListener : GameServices::RoomListener {
    std::vector<std::string> events;
    std::vector<std::pair<std::string, Bytes>> messages;
    std::function<void()> onPeerGone;  // e.g. leave as the duel manager does
    int connectedTrue = 0, connectedFalse = 0, left = 0, peerGone = 0;

    void OnRoomSetupProgress(float) override { events.push_back("progress"); }
    void OnPeersConnected(const std::vector<std::string>&) override { events.push_back("peers"); }
    void OnRoomConnected(bool ok) override {
        events.push_back(ok ? "connected" : "failed");
        ++(ok ? connectedTrue : connectedFalse);
    }
    void OnParticipantLeft(const GameServices::Participant&) override {
        events.push_back("participantLeft");
        gone();
    }
    void OnPeersDisconnected(const std::vector<std::string>&) override {
        events.push_back("peersDisconnected");
        gone();
    }
    void OnLeftRoom() override {
        events.push_back("left");
        ++left;
    }
    void OnServiceLost() override { events.push_back("serviceLost"); }
    void OnRealTimeMessageReceived(bool reliable, const std::string& sender, const Bytes& data) override {
        if (reliable) messages.emplace_back(sender, data);
    }
    void gone() {
        ++peerGone;
        if (onPeerGone) onPeerGone();
    }
};

// A real server on a free port of this machine, served by its own thread.
struct NetworkTest : ::testing::Test {
    qvtest::RunningServer server;
    qvtest::ServiceTestDir dirA, dirB;

    void SetUp() override {
        Engine::reset();
        UiSystem::install();
        PictureStore::clear();
    }
    void TearDown() override { Engine::reset(); }

    std::shared_ptr<NetworkGameServices> client(const qvtest::ServiceTestDir& dir, std::chrono::milliseconds limit = 5s) {
        return std::make_shared<NetworkGameServices>("127.0.0.1", server.port(), dir.path(), limit);
    }
    // Runs frames until `done` holds, waiting on the sockets briefly between frames; false after ~10 s.
    static bool pumpUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 5000; ++i) {
            Engine::get().frame(16667);
            if (done()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    // A few more frames with the sockets given time, to see that nothing more arrives.
    static void settle() {
        for (int i = 0; i < 20; ++i) {
            Engine::get().frame(16667);
            std::this_thread::sleep_for(2ms);
        }
    }
    static GameObject* find(const std::string& path) {
        auto slash = path.find('/');
        GameObject* root = GameObject::find(path.substr(0, slash));
        if (!root || slash == std::string::npos) return root;
        return root->findChild(path.substr(slash + 1));
    }
    static bool tap(const std::string& path) {
        for (int i = 0; i < 30; ++i) Engine::get().frame(16667);  // let the card finish scaling in
        UiSystem::layout();
        return UiSystem::tapElement(find(path));
    }
    // First sign-in on a device: the dialog, a name, the account made on the server.
    static void signInNew(GameServices& gs, const std::string& name) {
        int calls = 0;
        bool ok = false;
        gs.signIn([&](bool r) { ++calls, ok = r; });
        ASSERT_TRUE(pumpUntil([] { return SignInDialog::current() != nullptr; }));
        SignInDialog::current()->playerName->setText(name);
        ASSERT_TRUE(tap("SignInDialog/Card/SignInOk"));
        ASSERT_TRUE(pumpUntil([&] { return calls > 0; }));
        ASSERT_TRUE(ok);
        settle();
        EXPECT_EQ(calls, 1);
    }
    // Two signed-in players in one quick-match room.
    void matched(GameServices& a, GameServices& b, std::shared_ptr<RecordingListener> la,
                 std::shared_ptr<RecordingListener> lb) {
        a.createQuickGame(1, 1, 0, la);
        ASSERT_TRUE(pumpUntil([&] { return !la->events.empty(); }));
        b.createQuickGame(1, 1, 0, lb);
        ASSERT_TRUE(pumpUntil([&] { return la->connectedTrue && lb->connectedTrue; }));
    }
};

}  // namespace

TEST_F(NetworkTest, FirstSignInMakesAnAccountAndLaterOnesUseTheStoredKeyAtOnce) {
    std::string id;
    {
        auto gs = client(dirA);
        EXPECT_FALSE(gs->isSignedIn());
        signInNew(*gs, "Ada");
        ASSERT_TRUE(gs->isSignedIn());
        id = gs->currentUser()->id;
        EXPECT_EQ(gs->currentUser()->name, "Ada");
        EXPECT_EQ(gs->currentUser()->avatarUrl, "picture:avatar/" + id);
        EXPECT_TRUE(pumpUntil([&] { return PictureStore::get("avatar/" + id) != nullptr; }));
    }
    // Only the owner may read the stored key.
    struct stat st{};
    ASSERT_EQ(::stat(dirA.file(NetworkAccount::kFileName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto stored = NetworkAccount::load(dirA.path(), "127.0.0.1:" + std::to_string(server.port()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->accountId, id);
    EXPECT_EQ(stored->key.size(), 64u);

    auto again = client(dirA);
    int calls = 0;
    bool ok = false;
    again->signIn([&](bool r) { ++calls, ok = r; });
    again->signIn([&](bool r) { ++calls, ok = ok && r; });  // a second caller hears the same sign-in
    EXPECT_FALSE(SignInDialog::current());
    ASSERT_TRUE(pumpUntil([&] { return calls == 2; }));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(SignInDialog::current());
    EXPECT_EQ(again->currentUser()->id, id);

    // Cancelling the dialog of a new device fails the sign-in once.
    auto fresh = client(dirB);
    calls = 0;
    fresh->signIn([&](bool r) { ++calls, ok = r; });
    ASSERT_TRUE(pumpUntil([] { return SignInDialog::current() != nullptr; }));
    ASSERT_TRUE(tap("SignInDialog/Card/SignInCancel"));
    ASSERT_TRUE(pumpUntil([&] { return calls > 0; }));
    settle();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(ok);
}

TEST_F(NetworkTest, QuickMatchConnectsBothAndRelaysMessagesOnceAndInOrder) {
    auto a = client(dirA), b = client(dirB);
    signInNew(*a, "Ada");
    signInNew(*b, "Bob");
    auto la = std::make_shared<RecordingListener>(), lb = std::make_shared<RecordingListener>();
    matched(*a, *b, la, lb);
    EXPECT_EQ(la->events, (std::vector<std::string>{"progress", "peers", "connected"}));
    EXPECT_EQ(lb->events, (std::vector<std::string>{"progress", "peers", "connected"}));

    const auto pa = a->getConnectedParticipants(), pb = b->getConnectedParticipants();
    ASSERT_EQ(pa.size(), 2u);
    ASSERT_EQ(pb.size(), 2u);
    EXPECT_NE(pa[0].participantId, pa[1].participantId);
    EXPECT_EQ(pa[0].participantId, pb[0].participantId);  // the same order on both devices
    ASSERT_TRUE(a->getSelf() && b->getSelf());
    EXPECT_NE(a->getSelf()->participantId, b->getSelf()->participantId);
    EXPECT_EQ(a->getSelf()->displayName, "Ada");
    ASSERT_TRUE(b->getSelf()->player);
    EXPECT_EQ(b->getSelf()->player->playerId, b->currentUser()->id);

    constexpr int kCount = 40;
    for (int i = 0; i < kCount; ++i) {
        const std::string text = "<Guess>" + std::to_string(1000 + i) + "<Guess>";
        a->sendMessageToAll(true, Bytes(text.begin(), text.end()));
    }
    b->sendMessageToAll(true, {'R', 'e', 'a', 'd', 'y'});
    ASSERT_TRUE(pumpUntil([&] { return lb->messages.size() >= kCount && !la->messages.empty(); }));
    settle();
    ASSERT_EQ(lb->messages.size(), size_t(kCount));
    for (int i = 0; i < kCount; ++i) {
        const std::string text = "<Guess>" + std::to_string(1000 + i) + "<Guess>";
        EXPECT_EQ(lb->messages[i].second, Bytes(text.begin(), text.end()));
        EXPECT_EQ(lb->messages[i].first, a->getSelf()->participantId);
    }
    EXPECT_EQ(la->messages.size(), 1u);
}

TEST_F(NetworkTest, LeavingOrALostConnectionTellsThePeer) {
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed connection" : "leaveRoom");
        qvtest::ServiceTestDir da, db;
        auto a = client(da), b = client(db);
        signInNew(*a, "Ada");
        signInNew(*b, "Bob");
        auto la = std::make_shared<RecordingListener>(), lb = std::make_shared<RecordingListener>();
        // Both leave when the peer goes, as the duel manager does.
        la->onPeerGone = [&] { a->leaveRoom(); };
        lb->onPeerGone = [&] { if (lb->peerGone == 1) b->leaveRoom(); };
        matched(*a, *b, la, lb);
        la->events.clear(), lb->events.clear();
        if (killed) a->dropConnection();
        else a->leaveRoom();
        ASSERT_TRUE(pumpUntil([&] { return lb->left == 1 && la->left == 1; }));
        settle();
        EXPECT_EQ(lb->events, (std::vector<std::string>{"participantLeft", "peersDisconnected", "left"}));
        // The device whose connection broke hears that its own connection went (so a duel is void, not
        // won), its peer gone and the room closed, once; the peer hears a plain leave.
        const std::vector<std::string> mine = killed ? std::vector<std::string>{"serviceLost", "peersDisconnected", "left"}
                                                     : std::vector<std::string>{"left"};
        EXPECT_EQ(la->events, mine);
        EXPECT_TRUE(a->getConnectedParticipants().empty());
        EXPECT_FALSE(b->getSelf());

        // The next request opens the connection again under the same session, and the two meet again.
        la->events.clear(), lb->events.clear();
        la->connectedTrue = lb->connectedTrue = 0;
        la->onPeerGone = lb->onPeerGone = nullptr;
        matched(*a, *b, la, lb);
        EXPECT_EQ(a->getConnectedParticipants().size(), 2u);
    }
}

TEST_F(NetworkTest, EveryRequestEndsWithinItsTimeLimit) {
    // A server that takes the connection and never answers.
    asio::io_context io;
    asio::ip::tcp::acceptor mute(io, {asio::ip::make_address("127.0.0.1"), 0});
    asio::ip::tcp::socket held(io);
    mute.async_accept(held, [](std::error_code) {});
    std::thread t([&] { io.run(); });

    NetworkAccount{"127.0.0.1:" + std::to_string(mute.local_endpoint().port()), "0123456789abcdef", std::string(64, 'a')}
        .save(dirA.path());
    auto gs = std::make_shared<NetworkGameServices>("127.0.0.1", mute.local_endpoint().port(), dirA.path(), 150ms);
    int signIns = 0, ints = 0, value = 0;
    bool ok = true;
    gs->signIn([&](bool r) { ++signIns, ok = r; });
    gs->getInt("normal", 18, [&](int v) { ++ints, value = v; });
    ASSERT_TRUE(pumpUntil([&] { return signIns && ints; }));
    settle();
    EXPECT_EQ(signIns, 1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ints, 1);
    EXPECT_EQ(value, 18);
    gs.reset();
    io.stop();
    t.join();

    // Nobody listening at all: the request fails at once rather than waiting for the limit.
    auto nobody = std::make_shared<NetworkGameServices>("127.0.0.1", 1, dirB.path(), 60s);
    ints = 0;
    nobody->getInt("hard", 7, [&](int v) { ++ints, value = v; });
    ASSERT_TRUE(pumpUntil([&] { return ints > 0; }));
    EXPECT_EQ(value, 7);
}

TEST_F(NetworkTest, SavedGamesConflictsAchievementsScoresAndSettingsGoThroughTheServer) {
    auto a = client(dirA), b = client(dirB);
    signInNew(*a, "Ada");
    // A second device of the same account: its stored key signs in as Ada.
    NetworkAccount::load(dirA.path(), "127.0.0.1:" + std::to_string(server.port()))->save(dirB.path());
    bool ok = false;
    b->signIn([&](bool r) { ok = r; });
    ASSERT_TRUE(pumpUntil([&] { return ok; }));

    auto open = [&](GameServices& gs, GameServices::ConflictHandler h) {
        std::optional<std::pair<Status, GameServices::SavedGame>> got;
        gs.openSavedGame("QorvexData", h, [&](Status s, const GameServices::SavedGame& g) { got.emplace(s, g); });
        EXPECT_TRUE(pumpUntil([&] { return got.has_value(); }));
        return got.value_or(std::make_pair(Status::Failure, GameServices::SavedGame{}));
    };
    auto commit = [&](GameServices& gs, const GameServices::SavedGame& g, Bytes data) {
        std::optional<Status> st;
        gs.commitSavedGame(g, data, [&](Status s, const GameServices::SavedGame&) { st = s; });
        EXPECT_TRUE(pumpUntil([&] { return st.has_value(); }));
        return st.value_or(Status::Failure);
    };
    auto ga = open(*a, {}), gb = open(*b, {});
    ASSERT_EQ(ga.first, Status::Success);
    EXPECT_EQ(commit(*a, ga.second, {1, 1}), Status::Success);
    EXPECT_NE(commit(*b, gb.second, {2, 2}), Status::Success);  // based on the old version: a conflict

    int rounds = 0;
    auto resolved = open(*a, [&](GameServices::ConflictResolver& r, const GameServices::SavedGame&,
                                 const std::optional<Bytes>& od, const GameServices::SavedGame& u,
                                 const std::optional<Bytes>& ud) {
        ++rounds;
        EXPECT_EQ(od, (Bytes{1, 1}));
        EXPECT_EQ(ud, (Bytes{2, 2}));
        r.chooseMetadata(u);
    });
    EXPECT_EQ(resolved.first, Status::Success);
    EXPECT_EQ(rounds, 1);
    std::optional<Bytes> read;
    a->readSavedGame(resolved.second, [&](Status, const Bytes& d) { read = d; });
    ASSERT_TRUE(pumpUntil([&] { return read.has_value(); }));
    EXPECT_EQ(*read, (Bytes{2, 2}));

    std::vector<Status> got;
    a->unlockAchievement(ServiceIds::achievement_duel_master, [&](Status s) { got.push_back(s); });
    a->unlockAchievement("no-such-achievement", [&](Status s) { got.push_back(s); });
    a->submitScore(ServiceIds::leaderboard_leaderboard, 420, [&](Status s) { got.push_back(s); });
    ASSERT_TRUE(pumpUntil([&] { return got.size() == 3; }));
    EXPECT_EQ(got, (std::vector<Status>{Status::Success, Status::NotFound, Status::Success}));

    std::vector<GameServices::ScoreEntry> top;
    std::optional<GameServices::ScoreEntry> mine;
    int answers = 0, normal = 0;
    b->loadTopScores(ServiceIds::leaderboard_leaderboard, 5, [&](Status, const auto& t) { top = t, ++answers; });
    b->loadPlayerRank(ServiceIds::leaderboard_leaderboard, [&](Status, const auto& e) { mine = e, ++answers; });
    b->getInt("normal", 0, [&](int v) { normal = v, ++answers; });
    ASSERT_TRUE(pumpUntil([&] { return answers == 3; }));
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].playerName, "Ada");
    EXPECT_EQ(top[0].score, 420);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->rank, 1);
    EXPECT_EQ(normal, 18);

    // The service's screens show what the server holds.
    a->showLeaderboardUI(ServiceIds::leaderboard_leaderboard);
    ASSERT_TRUE(pumpUntil([] { return find("LeaderboardView/Card/Entries/Row1") != nullptr; }));
    a->showAchievementsUI();
    ASSERT_TRUE(pumpUntil([] { return find("AchievementsView/Card/Summary") != nullptr; }));
}

TEST_F(NetworkTest, TheFriendScreenInvitesAndTheInboxAccepts) {
    auto a = client(dirA), b = client(dirB);
    signInNew(*a, "Ada");
    signInNew(*b, "Bob");
    std::vector<GameServices::Invitation> arrived;
    b->setInvitationHandler([&](const GameServices::Invitation& inv, bool autoAccept) {
        EXPECT_FALSE(autoAccept);
        arrived.push_back(inv);
    });
    auto la = std::make_shared<RecordingListener>(), lb = std::make_shared<RecordingListener>();

    // Cancelling either screen ends in a failed room.
    a->createWithInvitationScreen(1, 1, 0, la);
    ASSERT_TRUE(pumpUntil([] { return find("FriendPicker/Card/CancelPick") != nullptr; }));
    ASSERT_TRUE(tap("FriendPicker/Card/CancelPick"));
    ASSERT_TRUE(pumpUntil([&] { return la->connectedFalse == 1; }));

    a->createWithInvitationScreen(1, 1, 0, la);
    ASSERT_TRUE(pumpUntil([] { return find("FriendPicker/Card/Scroll/Entries/Entry1") != nullptr; }));
    EXPECT_FALSE(find("FriendPicker/Card/Scroll/Entries/Entry2"));  // only Bob: not oneself
    ASSERT_TRUE(tap("FriendPicker/Card/Scroll/Entries/Entry1"));
    ASSERT_TRUE(pumpUntil([&] { return arrived.size() == 1 && !la->events.empty(); }));
    ASSERT_TRUE(arrived[0].inviter);
    EXPECT_EQ(arrived[0].inviter->displayName, "Ada");

    std::vector<GameServices::Invitation> listed;
    bool answered = false;
    b->getAllInvitations([&](const auto& l) { listed = l, answered = true; });
    ASSERT_TRUE(pumpUntil([&] { return answered; }));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].invitationId, arrived[0].invitationId);

    b->acceptFromInbox(lb);
    ASSERT_TRUE(pumpUntil([] { return find("InvitationInbox/Card/Scroll/Entries/Entry1") != nullptr; }));
    ASSERT_TRUE(tap("InvitationInbox/Card/Scroll/Entries/Entry1"));
    ASSERT_TRUE(pumpUntil([&] { return la->connectedTrue && lb->connectedTrue; }));
    EXPECT_EQ(lb->events, (std::vector<std::string>{"progress", "peers", "connected"}));
    EXPECT_EQ(a->getConnectedParticipants().size(), 2u);

    // A declined invitation ends the inviter's room.
    a->leaveRoom();
    b->leaveRoom();
    ASSERT_TRUE(pumpUntil([&] { return la->left == 1 && lb->left == 1; }));
    la->connectedFalse = 0;
    a->createWithInvitationScreen(1, 1, 0, la);
    ASSERT_TRUE(pumpUntil([] { return find("FriendPicker/Card/Scroll/Entries/Entry1") != nullptr; }));
    ASSERT_TRUE(tap("FriendPicker/Card/Scroll/Entries/Entry1"));
    ASSERT_TRUE(pumpUntil([&] { return arrived.size() == 2; }));
    b->declineInvitation(arrived[1].invitationId);
    ASSERT_TRUE(pumpUntil([&] { return la->connectedFalse == 1; }));
}

// The inbox is read when it opens, and an invitation sent a moment before may not be stored yet: one that
// arrives while it shows is listed at once. The back key over it cancels it as its Cancel does.
TEST_F(NetworkTest, AnOpenInboxListsAnInvitationThatArrivesAndTheBackKeyCancelsIt) {
    auto a = client(dirA), b = client(dirB);
    signInNew(*a, "Ada");
    signInNew(*b, "Bob");
    auto la = std::make_shared<RecordingListener>(), lb = std::make_shared<RecordingListener>();
    b->acceptFromInbox(lb);
    ASSERT_TRUE(pumpUntil([] { return find("InvitationInbox/Card/Note") != nullptr; }));

    a->createWithInvitationScreen(1, 1, 0, la);
    ASSERT_TRUE(pumpUntil([] { return find("FriendPicker/Card/Scroll/Entries/Entry1") != nullptr; }));
    ASSERT_TRUE(tap("FriendPicker/Card/Scroll/Entries/Entry1"));
    ASSERT_TRUE(pumpUntil([] { return find("InvitationInbox/Card/Scroll/Entries/Entry1") != nullptr; }));
    EXPECT_EQ(find("InvitationInbox/Card/Scroll/Entries/Entry1/Text")->getComponent<Text>()->text(), "Ada");
    EXPECT_FALSE(find("InvitationInbox/Card/Note"));

    Input::pressBack();
    ASSERT_TRUE(pumpUntil([&] { return lb->connectedFalse == 1; }));
    settle();
    EXPECT_FALSE(find("InvitationInbox"));
    EXPECT_EQ(lb->connectedTrue, 0);
}

// TLS: the client trusts the server's certificate when an authority it was given signed it and it names
// the host; otherwise the sign-in fails and says why, and nothing goes over the link.
TEST_F(NetworkTest, TlsSignsInWithATrustedCertificateAndRefusesOneThatDoesNotCheckOut) {
    qvtest::ServiceTestDir certs;
    std::string err;
    auto make = [&](const std::string& name, std::vector<std::string> dns, std::vector<std::string> ips) {
        ASSERT_TRUE(qvtest::writeSelfSignedCertificate(certs.file(name + ".pem"), certs.file(name + ".key"), dns, ips, err)) << err;
    };
    make("server", {"localhost"}, {"127.0.0.1"});
    make("stranger", {"localhost"}, {"127.0.0.1"});   // the same names, another key nobody trusts here
    make("elsewhere", {"elsewhere.example"}, {});      // trusted below, but names another host
    auto tlsServer = [&](const std::string& name) {
        services::ServiceServer::Options o;
        o.tlsCert = certs.file(name + ".pem");
        o.tlsKey = certs.file(name + ".key");
        return std::make_unique<qvtest::RunningServer>(o);
    };
    auto good = tlsServer("server"), misnamed = tlsServer("elsewhere");
    ASSERT_TRUE(good->server && good->server->tls());
    auto tlsClient = [&](const qvtest::ServiceTestDir& dir, uint16_t port, const std::string& ca) {
        return std::make_shared<NetworkGameServices>("127.0.0.1", port, dir.path(), 5s, ServiceSecurity{true, ca});
    };

    {
        auto a = tlsClient(dirA, good->port(), certs.file("server.pem")), b = tlsClient(dirB, good->port(), certs.file("server.pem"));
        signInNew(*a, "Ada");
        signInNew(*b, "Bob");
        auto la = std::make_shared<RecordingListener>(), lb = std::make_shared<RecordingListener>();
        matched(*a, *b, la, lb);
        a->sendMessageToAll(true, {'h', 'i'});
        ASSERT_TRUE(pumpUntil([&] { return !lb->messages.empty(); }));
        EXPECT_EQ(lb->messages[0].second, (Bytes{'h', 'i'}));
    }

    // A new device and a certificate nobody it trusts signed: the dialog says so.
    qvtest::ServiceTestDir fresh;
    auto c = tlsClient(fresh, good->port(), certs.file("stranger.pem"));
    int calls = 0;
    c->signIn([&](bool) { ++calls; });
    ASSERT_TRUE(pumpUntil([] { return SignInDialog::current() != nullptr; }));
    SignInDialog::current()->playerName->setText("Cy");
    ASSERT_TRUE(tap("SignInDialog/Card/SignInOk"));
    ASSERT_TRUE(pumpUntil([] {
        auto* d = SignInDialog::current();
        return d && d->error && d->error->text() == "The game service's certificate is not trusted.";
    }));
    EXPECT_FALSE(c->isSignedIn());
    ASSERT_TRUE(tap("SignInDialog/Card/SignInCancel"));
    ASSERT_TRUE(pumpUntil([&] { return calls == 1; }));

    // A stored account and a trusted certificate that names another host: the sign-in fails, the log
    // names the reason.
    NetworkAccount{"127.0.0.1:" + std::to_string(misnamed->port()), "0123456789abcdef", std::string(64, 'a')}.save(fresh.path());
    auto d = tlsClient(fresh, misnamed->port(), certs.file("elsewhere.pem"));
    std::optional<bool> ok;
    d->signIn([&](bool r) { ok = r; });
    ASSERT_TRUE(pumpUntil([&] { return ok.has_value(); }));
    EXPECT_FALSE(*ok);
    bool logged = false;
    for (const auto& line : Debug::recent())
        logged = logged || (line.find("sign-in refused") != std::string::npos && line.find("not trusted") != std::string::npos &&
                            line.find("mismatch") != std::string::npos);
    EXPECT_TRUE(logged);
}

TEST(NetworkAddresses, ACommaListNamesEveryNodeAndAnyMalformedOneRefusesAll) {
    auto list = NetworkGameServices::parseAddresses("10.0.0.1:49172,node2.example:49173,[::1]:49174");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[1], std::make_pair(std::string("node2.example"), uint16_t(49173)));
    EXPECT_EQ((*list)[2].first, "::1");
    EXPECT_TRUE(NetworkGameServices::parseAddresses("tls://a:1,tls://b:2"));
    for (const char* bad : {"", ",", "a:1,", "a:1,,b:2", "a:1,b", "a:1,b:0", "tls://a:1,b:2"})
        EXPECT_FALSE(NetworkGameServices::parseAddresses(bad)) << bad;
}

// A node of several that refuses connections is passed over for the next one.
TEST_F(NetworkTest, ARefusedServerOfSeveralIsPassedOverForTheNext) {
    NetworkGameServices gs({{"127.0.0.1", qv::test::ScriptedTcpServer::closedPort()}, {"127.0.0.1", server.port()}}, dirA.path(), 5s);
    signInNew(gs, "Ada");
    EXPECT_TRUE(gs.isSignedIn());
}
