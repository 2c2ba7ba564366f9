#include <gtest/gtest.h>

#include <asio.hpp>

#include <fstream>
#include <thread>

#include "engine/Application.h"
#include "services/Base64.h"
#include "services/FrameReader.h"
#include "services/ServiceProtocol.h"
#include "services/ServiceServer.h"
#include "services/ServiceTestDir.h"

using namespace qv::services;
using nlohmann::json;

TEST(Base64, RoundTripsAndRefusesNonCanonicalText) {
    for (size_t n = 0; n < 8; ++n) {
        Bytes b;
        for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(0xf0 + i * 37));
        EXPECT_EQ(Base64::decode(Base64::encode(b)), b) << n;
    }
    EXPECT_EQ(Base64::encode({'h', 'i'}), "aGk=");
    for (const char* bad : {"aGk", "aG=k", "aGl=", "a===", "aGk!", "====", "aGk=aGk="}) EXPECT_FALSE(Base64::decode(bad)) << bad;
}

TEST(FrameReader, SplitsFramesFedInPiecesAndFailsForGoodOnBadOnes) {
    const std::string two = FrameReader::encode({{"op", "a"}}) + FrameReader::encode({{"op", "b"}});
    FrameReader r;
    for (char c : two) r.feed(&c, 1);
    EXPECT_EQ((*r.next())["op"], "a");
    EXPECT_EQ((*r.next())["op"], "b");
    EXPECT_FALSE(r.next());
    EXPECT_FALSE(r.failed());

    auto frame = [](const std::string& body) {
        const auto n = static_cast<uint32_t>(body.size());
        return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + body;
    };
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    for (const std::string& bad : {frame("[1,2]"), frame("{\"op\":"), frame(deep), std::string("\x7f\xff\xff\xff", 4)}) {
        FrameReader f;
        f.feed(bad.data(), bad.size());
        EXPECT_FALSE(f.next());
        EXPECT_TRUE(f.failed());
        const std::string good = FrameReader::encode({{"op", "a"}});
        f.feed(good.data(), good.size());
        EXPECT_FALSE(f.next());  // nothing after a failure
    }
}

namespace {

struct Protocol : ::testing::Test {
    qvtest::ServiceTestDir dir;
    std::unique_ptr<ServiceCore> core;
    std::unique_ptr<ServiceProtocol> proto;
    std::map<uint64_t, std::vector<json>> pushed;
    int nextId = 1;

    void SetUp() override {
        std::string err;
        core = ServiceCore::open(dir.file("services.db"), err);
        ASSERT_TRUE(core) << err;
        ASSERT_TRUE(core->loadContent(qv::contentPath(), err)) << err;
        proto = std::make_unique<ServiceProtocol>(*core, [this](uint64_t c, const json& e) { pushed[c].push_back(e); });
    }
    json call(uint64_t c, json r) {
        r["id"] = nextId;
        json a = proto->handle(c, r);
        EXPECT_EQ(a["id"], nextId++);
        return a;
    }
    json signUp(uint64_t c, const std::string& name) {
        json a = call(c, {{"op", "signUp"}, {"name", name}});
        EXPECT_EQ(a["status"], "Ok");
        return a;
    }
};

}  // namespace

TEST_F(Protocol, SignUpGivesAKeyThatSignsInLaterAndOnlyItsHashIsStored) {
    json up = signUp(1, "Ada");
    const std::string id = up["account"]["id"], key = up["key"], token = up["token"];
    EXPECT_EQ(key.size(), 64u);
    proto->closed(1);

    EXPECT_EQ(call(2, {{"op", "unlock"}, {"achievementId", "x"}})["status"], ServiceProtocol::kNotSignedIn);
    std::string wrong = key;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    EXPECT_EQ(call(2, {{"op", "signIn"}, {"accountId", id}, {"key", wrong}})["status"], "NotFound");
    EXPECT_EQ(call(2, {{"op", "signIn"}, {"accountId", id}, {"key", 5}})["status"], "Invalid");
    json in = call(2, {{"op", "signIn"}, {"accountId", id}, {"key", key}});
    ASSERT_EQ(in["status"], "Ok");
    EXPECT_EQ(in["account"]["name"], "Ada");
    EXPECT_NE(in["token"], token);  // a fresh session
    // A session survives a dropped connection and resumes on a new one.
    proto->closed(2);
    EXPECT_EQ(call(3, {{"op", "resume"}, {"token", in["token"]}})["status"], "Ok");
    EXPECT_EQ(call(3, {{"op", "signOut"}})["status"], "Ok");
    EXPECT_EQ(call(4, {{"op", "resume"}, {"token", in["token"]}})["status"], "NotFound");

    // The database holds the key's hash, never the key.
    std::ifstream f(dir.file("services.db"), std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(raw.find(key), std::string::npos);
}

// A session ends everywhere at once, on sign-out and when its connection signs in anew: connections that
// resumed it are cut and refused before the close lands. Another device of the account keeps its own.
TEST_F(Protocol, SignOutAndANewSignInEndEveryConnectionOfTheSession) {
    std::vector<uint64_t> cut;
    proto->setDisconnect([&](uint64_t c) { cut.push_back(c); });
    json up = signUp(1, "Ada");
    const json resume = {{"op", "resume"}, {"token", up["token"]}};
    ASSERT_EQ(call(2, resume)["status"], "Ok");
    ASSERT_EQ(call(2, {{"op", "achievements"}})["status"], "Ok");
    ASSERT_EQ(call(1, {{"op", "signOut"}})["status"], "Ok");
    EXPECT_EQ(cut, std::vector<uint64_t>{2});
    EXPECT_EQ(call(2, {{"op", "achievements"}})["status"], ServiceProtocol::kNotSignedIn);
    EXPECT_EQ(call(1, {{"op", "achievements"}})["status"], ServiceProtocol::kNotSignedIn);
    EXPECT_EQ(call(3, resume)["status"], "NotFound");

    const json signIn = {{"op", "signIn"}, {"accountId", up["account"]["id"]}, {"key", up["key"]}};
    json first = call(4, signIn);
    ASSERT_EQ(first["status"], "Ok");
    ASSERT_EQ(call(5, {{"op", "resume"}, {"token", first["token"]}})["status"], "Ok");
    json otherDevice = call(6, signIn);
    ASSERT_EQ(otherDevice["status"], "Ok");
    cut.clear();
    json again = call(4, signIn);
    ASSERT_EQ(again["status"], "Ok");
    EXPECT_EQ(cut, std::vector<uint64_t>{5});
    EXPECT_EQ(call(5, {{"op", "achievements"}})["status"], ServiceProtocol::kNotSignedIn);
    EXPECT_EQ(call(7, {{"op", "resume"}, {"token", first["token"]}})["status"], "NotFound");
    EXPECT_EQ(call(4, {{"op", "achievements"}})["status"], "Ok");
    EXPECT_EQ(call(6, {{"op", "achievements"}})["status"], "Ok");
}

TEST_F(Protocol, RequestsAreCheckedForTypesAndSizes) {
    signUp(1, "Ada");
    struct Case {
        json request;
        std::string status;
    };
    const std::vector<Case> cases = {
        {{{"op", 7}}, "Invalid"},
        {{{"op", "fly"}}, "Unknown"},
        {{{"op", "openSave"}}, "Invalid"},
        {{{"op", "openSave"}, {"name", ""}}, "Invalid"},
        {{{"op", "openSave"}, {"name", std::string(101, 'n')}}, "Invalid"},
        {{{"op", "commitSave"}, {"name", "G"}, {"basedOn", "0"}, {"data", ""}}, "Invalid"},
        {{{"op", "commitSave"}, {"name", "G"}, {"basedOn", 0}, {"data", "not base64"}}, "Invalid"},
        {{{"op", "increment"}, {"achievementId", "a"}, {"steps", 0}}, "Invalid"},
        {{{"op", "increment"}, {"achievementId", "a"}, {"steps", 1.5}}, "Invalid"},
        {{{"op", "submitScore"}, {"leaderboardId", "nope"}, {"score", 3}}, "NotFound"},
        {{{"op", "topScores"}, {"leaderboardId", "x"}, {"count", -1}}, "Invalid"},
        {{{"op", "send"}, {"data", "AA=="}}, "Invalid"},
        {{{"op", "send"}, {"data", "AA=="}, {"reliable", true}}, "NotFound"},
        {{{"op", "signUp"}, {"name", "   "}}, "Invalid"},
        {{{"op", "signUp"}, {"name", "Bo"}, {"email", "nope"}}, "Invalid"},
        {{{"op", "getInt"}, {"key", "normal"}}, "Ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(1, c.request)["status"], c.status) << c.request.dump();
    // Remote settings need no account.
    EXPECT_EQ(call(9, {{"op", "getInt"}, {"key", "hard"}})["value"], 5);
}

TEST_F(Protocol, SavedGamesKeepTheConflictFlowOfTheCore) {
    signUp(1, "Ada");
    json o = call(1, {{"op", "openSave"}, {"name", "QorvexData"}});
    ASSERT_EQ(o["status"], "Ok");
    const int64_t v0 = o["original"]["meta"]["version"];
    json c1 = call(1, {{"op", "commitSave"}, {"name", "QorvexData"}, {"basedOn", v0}, {"data", Base64::encode({1, 2})}});
    ASSERT_EQ(c1["status"], "Ok");
    // A second device still on version 0 makes a conflict.
    json c2 = call(1, {{"op", "commitSave"}, {"name", "QorvexData"}, {"basedOn", v0}, {"data", Base64::encode({3})}});
    EXPECT_EQ(c2["status"], "Conflict");
    o = call(1, {{"op", "openSave"}, {"name", "QorvexData"}});
    ASSERT_TRUE(o.contains("unmerged"));
    EXPECT_EQ(Base64::decode(o["original"]["data"].get<std::string>()), (Bytes{1, 2}));
    EXPECT_EQ(Base64::decode(o["unmerged"]["data"].get<std::string>()), (Bytes{3}));
    json r = call(1, {{"op", "resolveSave"}, {"name", "QorvexData"}, {"copyId", o["unmerged"]["meta"]["copyId"]}});
    ASSERT_EQ(r["status"], "Ok");
    o = call(1, {{"op", "openSave"}, {"name", "QorvexData"}});
    EXPECT_FALSE(o.contains("unmerged"));
    EXPECT_EQ(Base64::decode(o["original"]["data"].get<std::string>()), (Bytes{3}));
}

TEST_F(Protocol, RoomsFollowTheConnectionsSessions) {
    signUp(1, "Ada");
    json b = signUp(2, "Bob");
    json players = call(1, {{"op", "players"}})["players"];
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0]["displayName"], "Bob");
    ASSERT_EQ(call(1, {{"op", "invite"}, {"playerId", b["account"]["id"]}})["status"], "Ok");
    json inv = call(2, {{"op", "invitations"}})["invitations"];
    ASSERT_EQ(inv.size(), 1u);
    ASSERT_EQ(call(2, {{"op", "accept"}, {"invitationId", inv[0]["invitationId"]}})["status"], "Ok");
    EXPECT_EQ(pushed[1].back()["event"], "roomConnected");
    proto->closed(2);
    EXPECT_EQ(pushed[1].back()["event"], "peersDisconnected");
}

TEST(ServiceServer, ClosesAConnectionThatSendsABadFrameAndKeepsServingOthers) {
    qvtest::ServiceTestDir dir;
    ServiceServer::Options o;
    o.port = 0;
    o.dataDir = dir.path();
    std::string err;
    auto server = ServiceServer::start(o, err);
    ASSERT_TRUE(server) << err;
    std::thread t([&] { server->run(); });

    asio::io_context io;
    auto connect = [&] {
        asio::ip::tcp::socket s(io);
        s.connect({asio::ip::make_address("127.0.0.1"), server->port()});
        return s;
    };
    auto bad = connect();
    asio::write(bad, asio::buffer(std::string("\x00\x00\x00\x03[1]", 7)));
    char c;
    std::error_code ec;
    bad.read_some(asio::buffer(&c, 1), ec);  // blocks until the server closes it
    EXPECT_EQ(ec, asio::error::eof);

    auto good = connect();
    asio::write(good, asio::buffer(FrameReader::encode({{"op", "ping"}, {"id", 1}})));
    FrameReader r;
    std::optional<json> answer;
    while (!answer && !r.failed()) {
        char buf[256];
        const size_t n = good.read_some(asio::buffer(buf), ec);
        if (ec) break;
        r.feed(buf, n);
        answer = r.next();
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["status"], "Ok");
    EXPECT_EQ((*answer)["id"], 1);
    server->stop();
    t.join();
}
