/*
 * Tests the service layer from its text encoding up to a running server: Base64, length-prefixed
 * JSON frames, requests with their answers, and the limits put on them. The protocol tests skip
 * the network and hand JSON to ServiceProtocol::handle under made-up connection numbers, with a
 * ServiceCore on a database in a test directory behind it. A fixture must open the core and load
 * its content before building the protocol on it. The protocol reports back through callbacks, one
 * for pushed events and one for connections to cut. The server test instead runs a ServiceServer
 * on a thread and speaks to it over a loopback socket.
 */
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
#include "platform/ServiceIds.h"

#include <functional>

using namespace qv::services;
using nlohmann::json;

TEST(Base64, RoundTripsAndRefusesNonCanonicalText) {
    // Lengths 0 to 7 go through each remainder modulo 3 at least twice, so no padding, one "=" and
    // two "=" are all met, and the empty input too.
    for (size_t n = 0; n < 8; ++n) {
        Bytes b;
        // The cast wraps modulo 256, giving 240, 21, 58 and so on, so high and low bytes both
        // occur.
        for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(0xf0 + i * 37));
        EXPECT_EQ(Base64::decode(Base64::encode(b)), b) << n;
    }
    EXPECT_EQ(Base64::encode({'h', 'i'}), "aGk=");
    // "aGl=" is the subtle one: "l" is 37, binary 100101, and two decoded bytes leave its last two
    // bits unused. A lax decoder would drop the stray 01 and return "hi", the same as for "aGk=".
    // The others have padding that is missing, misplaced or excessive, or a character outside the
    // alphabet.
    for (const char* bad : {"aGk", "aG=k", "aGl=", "a===", "aGk!", "====", "aGk=aGk="}) EXPECT_FALSE(Base64::decode(bad)) << bad;
}

TEST(FrameReader, SplitsFramesFedInPiecesAndFailsForGoodOnBadOnes) {
    const std::string two = FrameReader::encode({{"op", "a"}}) + FrameReader::encode({{"op", "b"}});
    FrameReader r;
    // One byte per feed splits the length header as well as the body, so the reader has to keep
    // partial state between calls.
    for (char c : two) r.feed(&c, 1);
    EXPECT_EQ((*r.next())["op"], "a");
    EXPECT_EQ((*r.next())["op"], "b");
    EXPECT_FALSE(r.next());
    EXPECT_FALSE(r.failed());

    // Builds a frame by hand, since the bodies below are ones a json object cannot express: four
    // length bytes, highest first, then the body. "[1,2]" gets the header 0, 0, 0, 5.
    auto frame = [](const std::string& body) {
        const auto n = static_cast<uint32_t>(body.size());
        return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + body;
    };
    // Balanced brackets, so this is well-formed JSON of 200 bytes, nested 100 levels deep.
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    // In order: JSON that is not an object, JSON cut short, deep nesting, and a bare header
    // announcing 2147483647 bytes. The last has no body at all, so the reader must fail on the
    // length alone and not wait for the rest.
    for (const std::string& bad : {frame("[1,2]"), frame("{\"op\":"), frame(deep), std::string("\x7f\xff\xff\xff", 4)}) {
        // Failure sticks to a reader, so each bad input needs a new one.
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

// Member order matters on teardown: proto refers to *core and the core's database lies in dir, so
// they are destroyed in the order proto, core, dir.
struct Protocol : ::testing::Test {
    qvtest::ServiceTestDir dir;
    std::unique_ptr<ServiceCore> core;
    std::unique_ptr<ServiceProtocol> proto;
    // Events the protocol pushed, by receiving connection and in order of arrival, so back() is
    // the latest one.
    std::map<uint64_t, std::vector<json>> pushed;
    int nextId = 1;

    void SetUp() override {
        std::string err;
        core = ServiceCore::open(dir.file("services.db"), err);
        ASSERT_TRUE(core) << err;
        ASSERT_TRUE(core->loadContent(qv::contentPath(), err)) << err;
        proto = std::make_unique<ServiceProtocol>(*core, [this](uint64_t c, const json& e) { pushed[c].push_back(e); });
    }
    // Stands in for a client on connection c: stamps the request with an id and checks that the
    // answer carries the same one, on errors too. The request is taken by value, so a caller can
    // send the same const json again. The id moves on inside the EXPECT_EQ, which evaluates its
    // arguments once.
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
    // Signing in belongs to a connection, so connection 2 below starts signed out although the
    // account exists.
    proto->closed(1);

    EXPECT_EQ(call(2, {{"op", "unlock"}, {"achievementId", "x"}})["status"], ServiceProtocol::kNotSignedIn);
    std::string wrong = key;
    // Swaps the first character for one that surely differs, keeping the length, so the refusal is
    // about the key's value and not its shape.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    EXPECT_EQ(call(2, {{"op", "signIn"}, {"accountId", id}, {"key", wrong}})["status"], "NotFound");
    // A key of the wrong JSON type is a malformed request, which is told apart from a well-formed
    // key that does not match.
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
    // The {} is a default-constructed iterator, which marks the end of the stream, so the file is
    // read whole, zero bytes included.
    const std::string raw((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(raw.find(key), std::string::npos);
}

// A session ends everywhere at once, on sign-out and when its connection signs in anew: connections that
// resumed it are cut and refused before the close lands. Another device of the account keeps its own.
TEST_F(Protocol, SignOutAndANewSignInEndEveryConnectionOfTheSession) {
    std::vector<uint64_t> cut;
    proto->setDisconnect([&](uint64_t c) { cut.push_back(c); });
    json up = signUp(1, "Ada");
    // Reused on connection 3 after the sign-out, to show that the token itself has died and not
    // just the connections that used it.
    const json resume = {{"op", "resume"}, {"token", up["token"]}};
    ASSERT_EQ(call(2, resume)["status"], "Ok");
    ASSERT_EQ(call(2, {{"op", "achievements"}})["status"], "Ok");
    ASSERT_EQ(call(1, {{"op", "signOut"}})["status"], "Ok");
    // Connection 1 asked for the sign-out, so it is not cut: it stays open, merely signed out.
    // Connection 2 shared the session and is cut.
    EXPECT_EQ(cut, std::vector<uint64_t>{2});
    EXPECT_EQ(call(2, {{"op", "achievements"}})["status"], ServiceProtocol::kNotSignedIn);
    EXPECT_EQ(call(1, {{"op", "achievements"}})["status"], ServiceProtocol::kNotSignedIn);
    EXPECT_EQ(call(3, resume)["status"], "NotFound");

    const json signIn = {{"op", "signIn"}, {"accountId", up["account"]["id"]}, {"key", up["key"]}};
    json first = call(4, signIn);
    ASSERT_EQ(first["status"], "Ok");
    ASSERT_EQ(call(5, {{"op", "resume"}, {"token", first["token"]}})["status"], "Ok");
    // The same account and key give connection 6 a session separate from the one that 4 and 5
    // share.
    json otherDevice = call(6, signIn);
    ASSERT_EQ(otherDevice["status"], "Ok");
    // Drops the 2 recorded by the sign-out, so that the next check sees just what the new sign-in
    // cuts.
    cut.clear();
    json again = call(4, signIn);
    ASSERT_EQ(again["status"], "Ok");
    // Connection 4 replaces its session and goes on with the new one, 5 was on the old one and is
    // cut, and 6 is untouched.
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
    // The requests run in order on one signed-in connection, so a case added here must not disturb
    // those after it. "Invalid" covers missing fields, wrong types and bad values, "Unknown" an op
    // that does not exist, and "NotFound" a well-formed request whose target is absent. Thus
    // "send" without "reliable" is Invalid, and with it NotFound, as the player is in no room.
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
    // Both commits below name this version as their base. The first moves the save past it, which
    // makes the second one stale.
    const int64_t v0 = o["original"]["meta"]["version"];
    json c1 = call(1, {{"op", "commitSave"}, {"name", "QorvexData"}, {"basedOn", v0}, {"data", Base64::encode({1, 2})}});
    ASSERT_EQ(c1["status"], "Ok");
    // A second device still on version 0 makes a conflict.
    json c2 = call(1, {{"op", "commitSave"}, {"name", "QorvexData"}, {"basedOn", v0}, {"data", Base64::encode({3})}});
    // A conflict does not lose the data: the stale bytes are kept beside the original, and the
    // next open returns both.
    EXPECT_EQ(c2["status"], "Conflict");
    o = call(1, {{"op", "openSave"}, {"name", "QorvexData"}});
    ASSERT_TRUE(o.contains("unmerged"));
    EXPECT_EQ(Base64::decode(o["original"]["data"].get<std::string>()), (Bytes{1, 2}));
    EXPECT_EQ(Base64::decode(o["unmerged"]["data"].get<std::string>()), (Bytes{3}));
    // The copyId names the side to keep. Here it is the unmerged copy, so {3} becomes the original
    // and {1, 2} is gone on the next open.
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
    // The list leaves out the player who asks: two are signed in, yet Ada sees one.
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0]["displayName"], "Bob");
    ASSERT_EQ(call(1, {{"op", "invite"}, {"playerId", b["account"]["id"]}})["status"], "Ok");
    json inv = call(2, {{"op", "invitations"}})["invitations"];
    ASSERT_EQ(inv.size(), 1u);
    ASSERT_EQ(call(2, {{"op", "accept"}, {"invitationId", inv[0]["invitationId"]}})["status"], "Ok");
    // Bob's accept is what sends this event to Ada's connection, although she made no request
    // herself.
    EXPECT_EQ(pushed[1].back()["event"], "roomConnected");
    // Bob sends no leave request. The closing of his connection is enough to tell the others in
    // the room.
    proto->closed(2);
    EXPECT_EQ(pushed[1].back()["event"], "peersDisconnected");
}

TEST(ServiceServer, ClosesAConnectionThatSendsABadFrameAndKeepsServingOthers) {
    qvtest::ServiceTestDir dir;
    ServiceServer::Options o;
    // Port 0 lets the system pick a free port, so test runs do not collide. The clients ask
    // server->port() for the real one.
    o.port = 0;
    o.dataDir = dir.path();
    std::string err;
    auto server = ServiceServer::start(o, err);
    ASSERT_TRUE(server) << err;
    // The server runs on a thread of its own because the client calls below block.
    std::thread t([&] { server->run(); });

    asio::io_context io;
    auto connect = [&] {
        asio::ip::tcp::socket s(io);
        s.connect({asio::ip::make_address("127.0.0.1"), server->port()});
        return s;
    };
    auto bad = connect();
    // A complete frame whose three-byte body is valid JSON but an array. The explicit length of 7
    // is needed because the literal starts with zero bytes, where a plain C string would end.
    asio::write(bad, asio::buffer(std::string("\x00\x00\x00\x03[1]", 7)));
    char c;
    std::error_code ec;
    bad.read_some(asio::buffer(&c, 1), ec);  // blocks until the server closes it
    // End of file means an orderly close by the server, as opposed to some other socket error.
    EXPECT_EQ(ec, asio::error::eof);

    auto good = connect();
    asio::write(good, asio::buffer(FrameReader::encode({{"op", "ping"}, {"id", 1}})));
    FrameReader r;
    std::optional<json> answer;
    // TCP keeps no message boundaries, so one answer may take several reads. The loop ends on a
    // whole frame, a failed reader or a socket error.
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
    // Stopping comes before the join, which waits for run() to return.
    server->stop();
    t.join();
}

namespace {

// A protocol with chosen limits and a clock of its own.
struct Limited {
    qvtest::ServiceTestDir dir;
    // Milliseconds, read through the core's clock. Time stands still until a test moves it, so no
    // allowance refills by accident.
    int64_t now = 1'700'000'000'000;
    std::unique_ptr<ServiceCore> core;
    std::unique_ptr<ServiceProtocol> proto;
    std::vector<uint64_t> cut;

    explicit Limited(const ServiceLimits& limits) {
        ServiceCore::Options o;
        // This callback and the one for disconnects hold this, so a Limited must stay where it was
        // built. The cases take it by reference.
        o.clock = [this] { return now; };
        o.limits = limits;
        std::string err;
        core = ServiceCore::open(dir.file("services.db"), err, o);
        if (!core || !core->loadContent(qv::contentPath(), err)) ADD_FAILURE() << err;
        proto = std::make_unique<ServiceProtocol>(*core, [](uint64_t, const json&) {});
        proto->setDisconnect([this](uint64_t c) { cut.push_back(c); });
    }
    // Sends one fixed id and leaves the echo unchecked, as the tests here are about the status.
    json call(uint64_t c, json r) {
        r["id"] = 1;
        return proto->handle(c, r);
    }
    // Each connection comes from an address of its own unless told otherwise.
    json signUp(uint64_t c, const std::string& name = "Ada") {
        proto->opened(c, "10.0.0." + std::to_string(c));
        json a = call(c, {{"op", "signUp"}, {"name", name}});
        EXPECT_EQ(a["status"], "Ok") << name;
        return a;
    }
    // Opens the save first to learn its current version, so the commit is not stale. That makes
    // two requests against the save rate.
    json commit(uint64_t c, const std::string& name, size_t bytes) {
        json o = call(c, {{"op", "openSave"}, {"name", name}});
        // Hands a refused open back as it is, so a limit met at this step still reaches the
        // caller.
        if (o["status"] != "Ok") return o;
        return call(c, {{"op", "commitSave"}, {"name", name}, {"basedOn", o["original"]["meta"]["version"]},
                        {"data", Base64::encode(Bytes(bytes, 7))}});
    }
};

}  // namespace

// Every limit of ServiceLimits, each just within and then just past it, refused with its own status.
TEST(ProtocolLimits, EachLimitRefusesWithItsStatus) {
    using qv::ServiceIds;
    // pastIt uses the limit up to its edge, checking on the way where that matters, and returns
    // the answer to the deciding request. An empty set leaves the default limits.
    struct Case {
        const char* what;
        std::function<void(ServiceLimits&)> set;
        std::function<json(Limited&)> pastIt;
        const char* status;
    };
    // A burst of two requests, then one more for each minute that passes.
    const RateLimit two{2, 1};
    const std::vector<Case> cases = {
        {"sign-ups from one address", [&](ServiceLimits& l) { l.signUpPerAddress = two; },
         [](Limited& p) {
             p.proto->opened(1, "10.1.1.1");
             for (int i = 0; i < 2; ++i) EXPECT_EQ(p.call(1, {{"op", "signUp"}, {"name", "Ada"}})["status"], "Ok");
             return p.call(1, {{"op", "signUp"}, {"name", "Ada"}});
         },
         "RateLimited"},
        {"sign-ups refill with time", [&](ServiceLimits& l) { l.signUpPerAddress = two; },
         [](Limited& p) {
             p.proto->opened(1, "10.1.1.1");
             for (int i = 0; i < 2; ++i) p.call(1, {{"op", "signUp"}, {"name", "Ada"}});
             p.now += 60'000;  // one more a minute
             return p.call(1, {{"op", "signUp"}, {"name", "Ada"}});
         },
         "Ok"},
        {"wrong keys from one address, whatever account they name", [&](ServiceLimits& l) { l.signInFailuresPerAddress = two; },
         [](Limited& p) {
             json ada = p.signUp(1), bob = p.signUp(2, "Bob");
             p.proto->opened(3, "10.2.0.9");
             // One failure for Ada and one for Bob use up the address's two. After that even Ada's
             // right key is refused from there, before it can count as a match.
             for (const json& who : {ada, bob})
                 EXPECT_EQ(p.call(3, {{"op", "signIn"}, {"accountId", who["account"]["id"]}, {"key", std::string(64, 'a')}})["status"], "NotFound");
             return p.call(3, {{"op", "signIn"}, {"accountId", ada["account"]["id"]}, {"key", ada["key"]}});
         },
         "RateLimited"},
        {"wrong keys naming one account from one address", [&](ServiceLimits& l) { l.signInFailuresPerAccountAddress = two; },
         [](Limited& p) {
             json ada = p.signUp(1), bob = p.signUp(2, "Bob");
             p.proto->opened(3, "10.2.0.9");
             const json wrong = {{"op", "signIn"}, {"accountId", ada["account"]["id"]}, {"key", std::string(64, 'a')}};
             for (int i = 0; i < 2; ++i) EXPECT_EQ(p.call(3, wrong)["status"], "NotFound");
             // Ada's two failures are counted for her account at this address, so Bob still signs
             // in from the same place.
             EXPECT_EQ(p.call(3, {{"op", "signIn"}, {"accountId", bob["account"]["id"]}, {"key", bob["key"]}})["status"], "Ok");
             return p.call(3, wrong);
         },
         "RateLimited"},
        {"the owner's right key after wrong ones from elsewhere",
         [&](ServiceLimits& l) { l.signInFailuresPerAddress = l.signInFailuresPerAccountAddress = RateLimit{1, 1}; },
         [](Limited& p) {
             json ada = p.signUp(1);
             p.proto->opened(3, "10.2.0.9");
             for (int i = 0; i < 3; ++i) p.call(3, {{"op", "signIn"}, {"accountId", ada["account"]["id"]}, {"key", std::string(64, 'a')}});
             p.proto->opened(4, "10.2.0.10");
             return p.call(4, {{"op", "signIn"}, {"accountId", ada["account"]["id"]}, {"key", ada["key"]}});
         },
         "Ok"},
        {"sign-ins and resumes from one address", [&](ServiceLimits& l) { l.signInPerAddress = two; },
         [](Limited& p) {
             json up = p.signUp(1);
             for (uint64_t c = 2; c < 4; ++c) {
                 p.proto->opened(c, "10.3.3.3");
                 EXPECT_EQ(p.call(c, {{"op", "resume"}, {"token", up["token"]}})["status"], "Ok");
             }
             p.proto->opened(4, "10.3.3.3");
             return p.call(4, {{"op", "signIn"}, {"accountId", up["account"]["id"]}, {"key", up["key"]}});
         },
         "RateLimited"},
        {"saves of one account", [&](ServiceLimits& l) { l.savePerAccount = RateLimit{3, 1}; },
         [](Limited& p) {
             p.signUp(1);
             EXPECT_EQ(p.commit(1, "G", 1)["status"], "Ok");  // an open and a commit
             return p.commit(1, "G", 1);                       // the open is the third, the commit the fourth
         },
         "RateLimited"},
        {"score submissions of one account", [&](ServiceLimits& l) { l.scorePerAccount = two; },
         [](Limited& p) {
             p.signUp(1);
             const json s = {{"op", "submitScore"}, {"leaderboardId", ServiceIds::leaderboard_leaderboard}, {"score", 5}};
             for (int i = 0; i < 2; ++i) EXPECT_EQ(p.call(1, s)["status"], "Ok");
             return p.call(1, s);
         },
         "RateLimited"},
        {"invitations of one account", [&](ServiceLimits& l) { l.invitePerAccount = RateLimit{1, 1}; },
         [](Limited& p) {
             p.signUp(1);
             json b = p.signUp(2, "Bob");
             EXPECT_EQ(p.call(1, {{"op", "invite"}, {"playerId", b["account"]["id"]}})["status"], "Ok");
             // Ada leaves in between, and the expected status tells the two invitation limits
             // apart: the rate answers RateLimited, while too many pending answers
             // TooManyInvitations.
             EXPECT_EQ(p.call(1, {{"op", "leave"}})["status"], "Ok");
             return p.call(1, {{"op", "invite"}, {"playerId", b["account"]["id"]}});
         },
         "RateLimited"},
        {"saved games per account", [&](ServiceLimits& l) { l.saveSlots = 2; },
         [](Limited& p) {
             p.signUp(1);
             // Opening a new name takes a slot even though nothing is committed to it.
             for (const char* n : {"A", "B"}) EXPECT_EQ(p.call(1, {{"op", "openSave"}, {"name", n}})["status"], "Ok");
             EXPECT_EQ(p.call(1, {{"op", "openSave"}, {"name", "A"}})["status"], "Ok");  // an existing one still opens
             return p.call(1, {{"op", "openSave"}, {"name", "C"}});
         },
         "QuotaExceeded"},
        {"bytes of saved games per account, conflict copies included", [&](ServiceLimits& l) { l.saveBytes = 100; },
         [](Limited& p) {
             p.signUp(1);
             EXPECT_EQ(p.commit(1, "A", 60)["status"], "Ok");
             EXPECT_EQ(p.commit(1, "A", 70)["status"], "Ok");  // replaces the 60 bytes
             // Decoded bytes are what count: 70 and 30 bytes travel as 96 and 40 characters, yet
             // come to exactly 100, which still passes.
             EXPECT_EQ(p.commit(1, "B", 30)["status"], "Ok");
             // A stale commit of B is kept as a conflict copy beside it: 70 + 30 + 1 is over.
             return p.call(1, {{"op", "commitSave"}, {"name", "B"}, {"basedOn", 0}, {"data", Base64::encode({1})}});
         },
         "QuotaExceeded"},
        {"pending invitations from one player", [&](ServiceLimits& l) { l.invitesFrom = 1; },
         [](Limited& p) {
             json a = p.signUp(1);
             json b = p.signUp(2, "Bob");
             EXPECT_EQ(p.call(1, {{"op", "invite"}, {"playerId", b["account"]["id"]}})["status"], "Ok");
             p.proto->opened(3, "10.0.0.3");
             EXPECT_EQ(p.call(3, {{"op", "resume"}, {"token", a["token"]}})["status"], "Ok");  // Ada's second connection
             // Pending invitations count per player and not per connection, so Ada gains nothing
             // by asking from a second one.
             return p.call(3, {{"op", "invite"}, {"playerId", b["account"]["id"]}});
         },
         "TooManyInvitations"},
        {"pending invitations waiting for one player", [&](ServiceLimits& l) { l.invitesTo = 2; },
         [](Limited& p) {
             json b = p.signUp(1, "Bob");
             for (uint64_t c = 2; c < 4; ++c) {
                 // Both fans have the same name but are separate accounts, so neither reaches a
                 // limit of their own. What fills up is Bob's side.
                 p.signUp(c, "Fan");
                 EXPECT_EQ(p.call(c, {{"op", "invite"}, {"playerId", b["account"]["id"]}})["status"], "Ok");
             }
             p.signUp(4, "Fan");
             return p.call(4, {{"op", "invite"}, {"playerId", b["account"]["id"]}});
         },
         "TooManyInvitations"},
        {"a score above the best the game can award", {},
         [](Limited& p) {
             p.signUp(1);
             // Taken from the loaded definition, so the test follows the content when the best
             // score changes. The best itself passes and one more does not.
             const int64_t best = p.core->leaderboards().definition(ServiceIds::leaderboard_leaderboard).value.maxScore;
             EXPECT_EQ(p.call(1, {{"op", "submitScore"}, {"leaderboardId", ServiceIds::leaderboard_leaderboard}, {"score", best}})["status"], "Ok");
             return p.call(1, {{"op", "submitScore"}, {"leaderboardId", ServiceIds::leaderboard_leaderboard}, {"score", best + 1}});
         },
         "OutOfRange"},
        {"a score below zero", {},
         [](Limited& p) {
             p.signUp(1);
             return p.call(1, {{"op", "submitScore"}, {"leaderboardId", ServiceIds::leaderboard_leaderboard}, {"score", -1}});
         },
         "OutOfRange"},
        {"a name of combining marks alone", {},
         [](Limited& p) { return p.call(1, {{"op", "signUp"}, {"name", "\u05B0\u17B4"}}); }, "Invalid"},
        {"a name of zero-width characters", {},
         [](Limited& p) { return p.call(1, {{"op", "signUp"}, {"name", "\u200B\u200C\u200D"}}); }, "Invalid"},
        {"a name with a right-to-left override", {},
         [](Limited& p) { return p.call(1, {{"op", "signUp"}, {"name", "Ada\u202Enimda"}}); }, "Invalid"},
    };
    for (const auto& c : cases) {
        ServiceLimits limits;
        if (c.set) c.set(limits);
        // Each case gets its own database, clock and counters, so an allowance spent in one cannot
        // tip the next.
        Limited p(limits);
        EXPECT_EQ(c.pastIt(p)["status"], c.status) << c.what;
    }
}

// A session lasts limits.sessionDays from its sign-in: then it neither resumes nor serves an open
// connection.
TEST(ProtocolLimits, ASessionEndsWhenItsTimeIsUp) {
    ServiceLimits limits;
    limits.sessionDays = 30;
    Limited p(limits);
    json up = p.signUp(1);
    const json resume = {{"op", "resume"}, {"token", up["token"]}};
    // The LL is needed: 29 days are 2505600000 ms, more than a 32-bit int can hold.
    p.now += 29LL * 24 * 3600 * 1000;
    EXPECT_EQ(p.call(2, resume)["status"], "Ok");
    EXPECT_EQ(p.call(1, {{"op", "achievements"}})["status"], "Ok");
    // Now exactly 30 days after the sign-up, so the end is exclusive: a session is over at its
    // last millisecond and not after it. The resume and the request on day 29 did not prolong it.
    p.now += 1LL * 24 * 3600 * 1000;
    EXPECT_EQ(p.call(1, {{"op", "achievements"}})["status"], ServiceProtocol::kNotSignedIn);
    EXPECT_EQ(p.call(2, {{"op", "players"}})["status"], ServiceProtocol::kNotSignedIn);
    EXPECT_EQ(p.call(3, resume)["status"], "NotFound");
    // The device key still signs in, to a fresh session.
    EXPECT_EQ(p.call(3, {{"op", "signIn"}, {"accountId", up["account"]["id"]}, {"key", up["key"]}})["status"], "Ok");
    EXPECT_EQ(p.call(3, {{"op", "achievements"}})["status"], "Ok");
}

// A rate is written as burst/perMinute and a lone 0 turns it off. Plain numbers such as
// session-days do not take 0, and a rate needs both parts, with a refill above zero.
TEST(ProtocolLimits, SettingsAreReadByName) {
    ServiceLimits l;
    std::string error;
    EXPECT_TRUE(l.set("session-days=7", error)) << error;
    EXPECT_TRUE(l.set("sign-in-per-address=5/2", error)) << error;
    EXPECT_TRUE(l.set("score-per-account=0", error)) << error;
    EXPECT_EQ(l.sessionDays, 7);
    EXPECT_EQ(l.signInPerAddress.burst, 5);
    EXPECT_EQ(l.signInPerAddress.perMinute, 2);
    EXPECT_TRUE(l.scorePerAccount.off());
    for (const char* bad : {"session-days=0", "session-days=x", "sign-in-per-address=5", "sign-in-per-address=5/0",
                            "nope=3", "save-slots"})
        EXPECT_FALSE(l.set(bad, error)) << bad;
    const auto all = l.describe();
    // describe() writes a setting in the same form that set() reads.
    EXPECT_NE(std::find(all.begin(), all.end(), "sign-in-per-address=5/2"), all.end());
}

// What the per-address limits count a peer as.
TEST(ProtocolLimits, PeersCountByIpv4AddressOrIpv6Prefix) {
    struct Case {
        const char* address;
        int prefix;
        const char* key;
        // Applies to IPv4 and to IPv6-mapped IPv4 alike. The default of 32 keeps the whole
        // address, and the key then has no suffix.
        int ipv4Prefix = 32;
    };
    // The /60 case cuts inside a group: it keeps the top 12 bits of the fourth one, so 2f becomes
    // 20. A full-length prefix, 32 or 128, yields the bare address. Text that is no address, the
    // empty one included, comes back unchanged as its own key.
    for (const Case& c : {Case{"192.0.2.1", 64, "192.0.2.1"}, Case{"::ffff:192.0.2.1", 64, "192.0.2.1"},
                          Case{"2001:db8:1:2:a:b:c:d", 64, "2001:db8:1:2::/64"}, Case{"2001:db8:1:2::1", 64, "2001:db8:1:2::/64"},
                          Case{"2001:db8:1:2::1", 48, "2001:db8:1::/48"}, Case{"2001:db8:1:2f::1", 60, "2001:db8:1:20::/60"},
                          Case{"2001:db8::1", 128, "2001:db8::1"}, Case{"::1", 64, "::/64"}, Case{"", 64, ""},
                          Case{"not an address", 64, "not an address"}, Case{"192.0.2.77", 48, "192.0.2.0/24", 24},
                          Case{"::ffff:192.0.2.77", 48, "192.0.2.0/24", 24}})
        EXPECT_EQ(addressKey(c.address, c.prefix, c.ipv4Prefix), c.key) << c.address << " /" << c.prefix;
}
