// The server over real sockets: what a hostile or broken peer can do to it.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();  // the sanitizer runtime's
#endif
#include <iostream>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "engine/Application.h"
#include "services/Base64.h"
#include "services/Database.h"
#include "services/FrameReader.h"
#include "services/Metrics.h"
#include "services/MetricsText.h"
#include "services/ServiceServer.h"
#include "services/ServerWire.h"
#include "services/WsWire.h"
#include "support/TestCertificate.h"
#include "services/RunningServer.h"
#include "services/ServiceTestDir.h"
#include "support/Subprocess.h"

using namespace qv::services;
using nlohmann::json;
using qvtest::ServerWire;
using qvtest::WsWire;

namespace {

struct Running : qvtest::RunningServer {
    using RunningServer::RunningServer;
    // Connections closed or refused at `limit`, as /metrics shows them.
    double closedAt(const std::string& limit) const {
        return qvtest::metricValue(server->metrics().render(), "qorvex_connections_closed_total{limit=\"" + limit + "\"}").value_or(-1);
    }
};

// Polls `done` for up to ~5 s while the server's threads work.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

size_t frameSize(const json& m) { return FrameReader::encode(m).size(); }

json participant(const json& account) {
    return {{"participantId", "p_00000000"}, {"displayName", account["name"]}, {"playerId", account["id"]}};
}

// The bytes of the events a quick match sends the waiting player once the room fills.
size_t filledEventsSize(const json& waiter, const json& joiner) {
    const json all = json::array({participant(waiter), participant(joiner)});
    return frameSize({{"event", "peersConnected"}, {"participantIds", json::array({"p_00000000"})}}) +
           frameSize({{"event", "roomConnected"}, {"success", true}, {"self", participant(waiter)}, {"participants", all}});
}

}  // namespace

// A connection whose output passes its cap is closed, and a room push can be what takes it over: while
// the room's members are being walked (a peer leaving, a message relayed, a room filling). Two accounts of
// one attacker: A stops reading, B holds unread answers, and one push cuts A and then B from inside that
// walk (B's answers are held until the end of the turn that made them, when they go to its socket: so B
// is cut where the push comes in that turn). The closes must not pull the room out from under it; the
// server keeps serving.
TEST(ServiceServerLifetimes, PeersCutAtTheirOutputCapDuringARoomPushLeaveTheServerSound) {
    const Bytes payload(3000, 7);
    const size_t messageFrame = frameSize({{"event", "message"}, {"senderId", "p_00000000"}, {"reliable", true},
                                           {"data", Base64::encode(payload)}});
    // Names as long as each other and ids of one length make every event's size known up front.
    const json ada = {{"id", std::string(16, '0')}, {"name", "Ada"}}, bob = {{"id", std::string(16, '0')}, {"name", "Bob"}};
    const size_t adaLeft = frameSize({{"event", "participantLeft"}, {"participant", participant(ada)}});
    const size_t progress = frameSize({{"event", "roomProgress"}, {"progress", 20}});
    const size_t pingAnswer = frameSize({{"id", 1000}, {"status", "Ok"}});

    enum class Push { Leave, Send, Fill };
    for (Push push : {Push::Leave, Push::Send, Push::Fill}) {
        SCOPED_TRACE(push == Push::Leave ? "leave" : push == Push::Send ? "send" : "fill");
        // Sign-up answers and the other events fit under each cap; the push named does not. One loop, so
        // that the push and the close happen on the thread walking the room, as they once did.
        ServiceServer::Options o;
        o.threads = 1;
        o.maxQueuedBytes = push == Push::Leave  ? messageFrame + 20  // the message fits, participantLeft after it not
                           : push == Push::Send ? messageFrame - 1
                                                : filledEventsSize(ada, bob) - 1;
        // B's unread ping answers: just short of the cap until it hears that A left.
        const size_t before = push == Push::Fill ? progress : 0;
        const size_t pings = push == Push::Leave ? 0 : (o.maxQueuedBytes - before - adaLeft) / pingAnswer + 1;
        std::string held;
        for (size_t i = 0; i < pings; ++i) held += FrameReader::encode({{"op", "ping"}, {"id", 1000 + i}});

        Running run(o);
        asio::io_context io;
        ServerWire a(io, run.port()), b(io, run.port());
        ASSERT_TRUE(a.connected() && b.connected());
        ASSERT_EQ(a.call({{"op", "signUp"}, {"name", "Ada"}})["status"], "Ok");
        ASSERT_EQ(b.call({{"op", "signUp"}, {"name", "Bob"}})["status"], "Ok");
        ASSERT_EQ(a.call({{"op", "quickMatch"}})["status"], "Ok");
        const std::string message = FrameReader::encode({{"op", "send"}, {"reliable", true}, {"data", Base64::encode(payload)}});
        if (push == Push::Fill) {
            b.sendRaw(held + FrameReader::encode({{"op", "quickMatch"}, {"id", 99}}));
        } else {
            b.send({{"op", "quickMatch"}, {"id", 99}});
            ASSERT_TRUE(a.event("roomConnected"));
            ASSERT_TRUE(b.answer(99));
            ASSERT_EQ(a.call({{"op", "ping"}})["status"], "Ok");  // both queues are empty again
            ASSERT_EQ(b.call({{"op", "ping"}})["status"], "Ok");
            // One read on the server: whatever B holds, then the message (and the leave), in one turn.
            b.sendRaw(held + message + (push == Push::Leave ? FrameReader::encode({{"op", "leave"}, {"id", 100}}) : ""));
        }
        EXPECT_TRUE(a.closedByServer());
        if (push == Push::Leave) {
            auto left = b.answer(100);
            ASSERT_TRUE(left);
            EXPECT_EQ((*left)["status"], "Ok");
        } else if (push == Push::Send) {
            // B's answers went to its socket in that turn (what the socket takes is not held), so the
            // participantLeft of A's cut fits: B stays and hears it.
            EXPECT_TRUE(b.event("participantLeft"));
        } else {
            EXPECT_TRUE(b.closedByServer());
        }
        EXPECT_EQ(run.closedAt("queued_bytes"), push == Push::Fill ? 2 : 1);
        // The server still answers newcomers.
        ServerWire c(io, run.port());
        EXPECT_EQ(c.call({{"op", "ping"}})["status"], "Ok");
    }
}

// A client's last request and the end of its stream in one segment (corked, then shut): the server reads
// to the end though no later readiness comes, answers the request before it closes, and the connection
// goes at once rather than at the sign-in time.
TEST(ServiceServerLifetimes, ALastRequestAndTheEndInOneSegmentAreAnsweredThenClosed) {
    Running run;
    asio::io_context io;
    for (int i = 0; i < 3; ++i) {
        ServerWire w(io, run.port());
        ASSERT_TRUE(w.connected());
        ASSERT_EQ(w.call({{"op", "ping"}})["status"], "Ok");  // the server waits on this connection now
        const int one = 1;
        ASSERT_EQ(setsockopt(w.socket().native_handle(), IPPROTO_TCP, TCP_CORK, &one, sizeof one), 0);
        w.send({{"op", "ping"}, {"id", 7}});
        w.socket().shutdown(asio::ip::tcp::socket::shutdown_send);
        auto answer = w.answer(7);
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)["status"], "Ok");
        EXPECT_TRUE(w.closedByServer());
    }
    EXPECT_TRUE(eventually([&] { return run.server->connections() == 0; }));
}

// The time limits run on the server's clock, here a simulated one: ten seconds to sign in, then the idle
// limit while nothing arrives. A heartbeat keeps a signed-in connection open.
TEST(ServiceServerLimits, ConnectionsThatNeverSignInOrFallSilentAreClosed) {
    auto clock = std::make_shared<std::atomic<int64_t>>(1000000);
    ServiceServer::Options o;
    o.threads = 2;
    o.clock = [clock] { return clock->load(); };
    o.sweepEvery = std::chrono::milliseconds(5);
    Running run(o);
    asio::io_context io;
    ServerWire never(io, run.port()), quiet(io, run.port()), beating(io, run.port());
    ASSERT_EQ(never.call({{"op", "getInt"}, {"key", "normal"}})["status"], "Ok");  // no account needed, no sign-in either
    ASSERT_EQ(quiet.call({{"op", "signUp"}, {"name", "Quiet"}})["status"], "Ok");
    ASSERT_EQ(beating.call({{"op", "signUp"}, {"name", "Beat"}})["status"], "Ok");
    auto advance = [&](int64_t ms) { *clock += ms; };

    advance(9000);
    ASSERT_EQ(never.call({{"op", "ping"}})["status"], "Ok");  // pings are not a sign-in, but 9 s is in time
    advance(1500);
    EXPECT_TRUE(never.closedByServer());
    EXPECT_TRUE(eventually([&] { return run.server->connections() == 2; }));

    // Silent for all but a moment of the idle limit: still open; past it: closed. The heartbeat is a ping
    // without an id, which is answered by nothing.
    for (int i = 0; i < 4; ++i) {
        advance(60000);
        beating.send({{"op", "ping"}});
        ASSERT_EQ(beating.call({{"op", "ping"}})["status"], "Ok");  // the beat has arrived
    }
    EXPECT_TRUE(quiet.closedByServer());
    EXPECT_EQ(beating.call({{"op", "getInt"}, {"key", "hard"}})["value"], 5);
    EXPECT_EQ(run.server->connections(), 1);
    EXPECT_EQ(run.closedAt("sign_in_time"), 1);
    EXPECT_EQ(run.closedAt("idle_time"), 1);
}

// Past the cap of connections from one address, new ones are closed at once; others are not touched.
TEST(ServiceServerLimits, ConnectionsPerAddressAreCapped) {
    ServiceServer::Options o;
    o.threads = 2;
    o.maxPerAddress = 2;
    Running run(o);
    asio::io_context io;
    auto first = std::make_unique<ServerWire>(io, run.port());
    ServerWire second(io, run.port());
    ASSERT_EQ(first->call({{"op", "ping"}})["status"], "Ok");
    ASSERT_EQ(second.call({{"op", "ping"}})["status"], "Ok");
    ServerWire third(io, run.port());
    EXPECT_TRUE(third.closedByServer());
    first.reset();
    ASSERT_TRUE(eventually([&] { return run.server->connections() == 1; }));
    ServerWire fourth(io, run.port());
    EXPECT_EQ(fourth.call({{"op", "ping"}})["status"], "Ok");
    EXPECT_EQ(second.call({{"op", "ping"}})["status"], "Ok");
    EXPECT_EQ(run.closedAt("per_address"), 1);
}

// Anyone may name a player's public id: one wrong key for it every 10 s from another address, while the
// player signs in with the right key each time. The player is never refused; the guesser is held to its
// burst and then about one a minute (the server's clock, a simulated one).
TEST(ServiceServerLimits, WrongKeysFromElsewhereNeverLockTheOwnerOut) {
    auto now = std::make_shared<std::atomic<int64_t>>(1'700'000'000'000);
    ServiceServer::Options o;
    o.threads = 2;
    o.core.clock = [now] { return now->load(); };
    Running run(o);
    asio::io_context io;
    ServerWire owner(io, run.port(), "127.0.0.1");
    const json up = owner.call({{"op", "signUp"}, {"name", "Ada"}});
    ASSERT_EQ(up["status"], "Ok");
    std::map<std::string, int> ownerGot, guesserGot;
    for (int i = 0; i < 30; ++i) {
        *now += 10'000;
        ServerWire guesser(io, run.port(), "127.0.0.2");
        guesserGot[guesser.call({{"op", "signIn"}, {"accountId", up["account"]["id"]}, {"key", std::string(64, 'a')}})["status"]]++;
        ownerGot[owner.call({{"op", "signIn"}, {"accountId", up["account"]["id"]}, {"key", up["key"]}})["status"]]++;
    }
    EXPECT_EQ(ownerGot, (std::map<std::string, int>{{"Ok", 30}}));
    EXPECT_LE(guesserGot["NotFound"], 5 + 5) << "a burst of 5, then 1 a minute for 5 minutes";
    EXPECT_EQ(guesserGot["NotFound"] + guesserGot["RateLimited"], 30);
}

// Peers of one IPv6 /64 count as one address. In a network namespace of its own (it needs root, as CI
// has): 1,000 connections from 1,000 addresses of one /64 get one address's cap, and 3,000 sign-ups from its
// addresses one address's limit; a peer of another /64, and an IPv4 one (which reaches the dual-stack
// port as ::ffff:127.0.0.1), count apart.
TEST(ServiceServerLimits, PeersOfOneIpv6Slash64CountAsOneAddress) {
    std::string skip;
    // The namespace belongs to this thread alone: the server's threads and every socket start from it.
    std::thread inside([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            skip = std::string("no network namespace of its own: ") + std::strerror(errno);
            return;
        }
        qvtest::ServiceTestDir dir;
        {
            std::ofstream batch(dir.file("addresses"));
            batch << "link set lo up\naddr add 2001:db8:1:3::1/64 dev lo nodad\n";
            for (int i = 1; i <= 1000; ++i) batch << "addr add 2001:db8:1:2::" << std::hex << i << std::dec << "/64 dev lo nodad\n";
        }
        qvtest::Subprocess ip({"/bin/sh", "-c", "PATH=$PATH:/usr/sbin:/sbin exec ip -batch \"$0\"", dir.file("addresses")});
        if (ip.wait() != 0) {
            skip = "ip (iproute2) could not set the addresses up";
            return;
        }
        ServiceServer::Options o;
        o.threads = 2;
        o.bind = "::";
        o.signInTime = std::chrono::seconds(120);
        Running run(o);
        asio::io_context io;
        auto from = [](int i) {
            std::ostringstream a;
            a << "2001:db8:1:2::" << std::hex << i;
            return a.str();
        };
        std::vector<std::unique_ptr<ServerWire>> flood;
        for (int i = 1; i <= 1000; ++i) flood.push_back(std::make_unique<ServerWire>(io, run.port(), from(i), "2001:db8:1:2::1"));
        std::vector<ServerWire*> in;
        for (auto& w : flood)
            if (w->call({{"op", "ping"}}).value("status", "") == "Ok") in.push_back(w.get());
        EXPECT_EQ(in.size(), size_t(o.maxPerAddress));
        EXPECT_EQ(run.closedAt("per_address"), 1000 - o.maxPerAddress);
        std::map<std::string, int> signUps;
        for (int round = 0; round < 50; ++round)
            for (size_t i = 0; i < 60 && i < in.size(); ++i) ++signUps[in[i]->call({{"op", "signUp"}, {"name", "Fan"}}).value("status", "")];
        EXPECT_EQ(signUps, (std::map<std::string, int>{{"Ok", 10}, {"RateLimited", 2990}}));
        ServerWire otherNet(io, run.port(), "2001:db8:1:3::1", "2001:db8:1:2::1"), v4(io, run.port(), "127.0.0.1", "127.0.0.1");
        for (ServerWire* w : {&otherNet, &v4}) EXPECT_EQ(w->call({{"op", "signUp"}, {"name", "Ada"}})["status"], "Ok");
    });
    inside.join();
    if (!skip.empty()) GTEST_SKIP() << "SKIPPED: " << skip;
}

// Half frames held open by many connections: past the total for all of them the ones holding much are
// cut as they grow, and the server goes on answering small requests.
TEST(ServiceServerLimits, HalfFramesCannotHoldMoreThanTheServersTotal) {
    ServiceServer::Options o;
    o.threads = 2;
    o.maxBufferedBytes = 2u << 20;
    Running run(o);
    asio::io_context io;
    const uint32_t announced = 1u << 20;
    const std::string head{char(announced >> 24), char(announced >> 16), char(announced >> 8), char(announced)};
    const std::string part(600 * 1024, ' ');
    std::vector<std::unique_ptr<ServerWire>> holders;
    for (int i = 0; i < 8; ++i) {
        holders.push_back(std::make_unique<ServerWire>(io, run.port()));
        holders.back()->sendRaw(head + part);
        ServerWire probe(io, run.port());  // each half frame is in before the next comes
        ASSERT_EQ(probe.call({{"op", "ping"}})["status"], "Ok");
    }
    int cut = 0;
    for (auto& h : holders) cut += h->closedByServer(200);
    EXPECT_GE(cut, 4);   // 8 x 600 KB against 2 MB
    EXPECT_LT(cut, 8);   // those that fit stay
    EXPECT_EQ(run.closedAt("buffered_bytes"), cut);
    ServerWire honest(io, run.port());
    EXPECT_EQ(honest.call({{"op", "ping"}})["status"], "Ok");
}

namespace {
// Holds the database's write lock from outside the server, so that its writes wait (up to the busy
// timeout) and the requests of a connection queue up behind a sign-up.
struct WriteLock {
    std::unique_ptr<Database> db;
    explicit WriteLock(const std::string& path) {
        std::string err;
        db = Database::open(path, err, false);
        EXPECT_TRUE(db && db->exec("BEGIN IMMEDIATE")) << err;
    }
    void release() {
        if (db) db->exec("ROLLBACK");
        db.reset();
    }
    ~WriteLock() { release(); }
};

std::string pings(size_t n, size_t pad = 0, int firstId = 100) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        json p = {{"op", "ping"}, {"id", firstId + int(i)}};
        if (pad) p["pad"] = std::string(pad, 'x');
        out += FrameReader::encode(p);
    }
    return out;
}
}  // namespace

// Requests queued behind a sign-up that waits for the database: 64 may wait for their answers; the 65th
// closes the connection. Nobody else is touched.
TEST(ServiceServerLimits, AConnectionMayHaveAFewDozenRequestsWaiting) {
    for (const size_t waiting : {size_t(64), size_t(65)}) {
        SCOPED_TRACE(waiting);
        ServiceServer::Options o;
        o.threads = 1;
        Running run(o);
        WriteLock lock(run.dir.file(ServiceServer::kDatabaseFile));
        asio::io_context io;
        ServerWire w(io, run.port());
        w.sendRaw(FrameReader::encode({{"op", "signUp"}, {"name", "Pip"}, {"id", 1}}) + pings(waiting - 1));
        if (waiting > 64) {
            EXPECT_TRUE(w.closedByServer());
            EXPECT_EQ(run.closedAt("waiting_requests"), 1);
        } else {
            ServerWire other(io, run.port());
            EXPECT_EQ(other.call({{"op", "ping"}})["status"], "Ok");
            lock.release();
            auto up = w.answer(1);
            ASSERT_TRUE(up);
            EXPECT_EQ((*up)["status"], "Ok");
            EXPECT_TRUE(w.answer(100 + int(waiting) - 2));
            EXPECT_EQ(run.closedAt("waiting_requests"), 0);
        }
        ServerWire honest(io, run.port());
        EXPECT_EQ(honest.call({{"op", "ping"}})["status"], "Ok");
    }
}

// Waiting requests count toward the server's total of held bytes: 40 requests of 30 KB behind a stalled
// sign-up take a connection past its fair share while the total is over, and it is cut.
TEST(ServiceServerLimits, WaitingRequestsCountTowardTheServersTotal) {
    ServiceServer::Options o;
    o.threads = 1;
    o.maxBufferedBytes = 1u << 20;
    Running run(o);
    WriteLock lock(run.dir.file(ServiceServer::kDatabaseFile));
    asio::io_context io;
    ServerWire w(io, run.port());
    w.sendRaw(FrameReader::encode({{"op", "signUp"}, {"name", "Pip"}, {"id", 1}}) + pings(40, 30000));
    EXPECT_TRUE(w.closedByServer(2000));  // well before the lock's busy timeout answers the sign-up
    EXPECT_EQ(run.closedAt("buffered_bytes"), 1);
    lock.release();
    ServerWire honest(io, run.port());
    EXPECT_EQ(honest.call({{"op", "ping"}})["status"], "Ok");
}

// One connection that never signs in sends 500 settings reads and then 11,000 requests that need a
// session, in one write: once a stack overflow (one nested call per request refused behind the read).
// Over TCP, WebSocket and TLS the connection is closed at its cap of waiting requests and the server
// goes on answering.
TEST(ServiceServerLimits, APipelinedFloodBeforeSignInLeavesTheServerAnswering) {
    std::string flood;
    for (int i = 0; i < 500; ++i) flood += FrameReader::encode({{"op", "getInt"}, {"key", "normal"}});
    for (int i = 0; i < 11000; ++i) flood += FrameReader::encode({{"op", "avatar"}});
    std::string wsFlood;
    for (size_t at = 0; at < flood.size();) {  // each frame its own message
        const size_t n = 4 + ((uint32_t(uint8_t(flood[at])) << 24) | (uint32_t(uint8_t(flood[at + 1])) << 16) |
                              (uint32_t(uint8_t(flood[at + 2])) << 8) | uint8_t(flood[at + 3]));
        wsFlood += WsWire::frame(2, flood.substr(at, n));
        at += n;
    }
    const qvtest::TestTls tls;
    ASSERT_TRUE(tls.made) << tls.error;
    asio::ssl::context client(asio::ssl::context::tls_client);
    enum class Via { Tcp, WebSocket, Tls };
    for (Via via : {Via::Tcp, Via::WebSocket, Via::Tls}) {
        SCOPED_TRACE(via == Via::Tcp ? "tcp" : via == Via::WebSocket ? "websocket" : "tls");
        ServiceServer::Options o;
        o.threads = 1;
        o.wsPort = 0;
        if (via == Via::Tls) tls.use(o);
        Running run(o);
        asio::io_context io;
        if (via == Via::WebSocket) {
            WsWire w(io, run.wsPort());
            ASSERT_EQ(w.handshake(), 101);
            w.writeRaw(wsFlood);
            EXPECT_EQ(w.closeCode(), 1008);
        } else {
            WsWire w(io, run.port(), via == Via::Tls ? &client : nullptr);  // as a byte stream
            ASSERT_TRUE(w.connected());
            w.writeRaw(flood);
            EXPECT_TRUE(w.closedByServer());
        }
        EXPECT_EQ(run.closedAt("waiting_requests"), 1);
        ServerWire honestTcp(io, run.port());
        WsWire honestWs(io, run.wsPort(), via == Via::Tls ? &client : nullptr);
        ASSERT_EQ(honestWs.handshake(), 101);
        EXPECT_EQ(honestWs.call({{"op", "getInt"}, {"key", "hard"}})["value"], 5);
        if (via != Via::Tls) {
            EXPECT_EQ(honestTcp.call({{"op", "getInt"}, {"key", "hard"}})["value"], 5);
        }
    }
}

namespace {
// Bytes the process has allocated now (the sanitizer's count in an ASan build: its red zones are not in
// it).
size_t heapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// Idle TLS clients in a child process of their own (forked before the server's threads start), so that
// the server's heap is all this process counts: it opens `n` connections when told a port, each making
// its handshake and one ping, and holds them until told to go.
class IdleTlsClients {
public:
    IdleTlsClients() {
        if (::pipe(toChild_) != 0 || ::pipe(fromChild_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild_[1]);
            ::close(fromChild_[0]);
            _exit(child());
        }
        ::close(toChild_[0]);
        ::close(fromChild_[1]);
    }
    ~IdleTlsClients() {
        ::close(toChild_[1]);  // the child's next read ends
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        ::close(fromChild_[0]);
    }
    bool running() const { return pid_ > 0; }
    // Opens `n` more connections to `port`; true once each has had its ping answered.
    bool open(uint16_t port, uint32_t n) {
        const uint32_t ask[2] = {port, n};
        char done = 0;
        return ::write(toChild_[1], ask, sizeof ask) == sizeof ask && ::read(fromChild_[0], &done, 1) == 1 && done == 'y';
    }

private:
    int child() {
        asio::io_context io;
        asio::ssl::context tls(asio::ssl::context::tls_client);
        // OpenSSL's and the browsers' usual key exchange (a P-384 one keeps 3 KB more of key state).
        SSL_CTX_set1_groups_list(tls.native_handle(), "X25519");
        std::vector<std::unique_ptr<WsWire>> held;
        uint32_t ask[2];
        while (::read(toChild_[0], ask, sizeof ask) == sizeof ask) {
            bool ok = true;
            for (uint32_t i = 0; i < ask[1] && ok; ++i) {
                held.push_back(std::make_unique<WsWire>(io, uint16_t(ask[0]), &tls));  // a TLS byte stream
                ok = held.back()->connected();
                if (!ok) break;
                held.back()->writeRaw(FrameReader::encode({{"op", "ping"}, {"id", 1}}));
                char head[4];
                ok = held.back()->readRaw(head, 4);
            }
            const char done = ok ? 'y' : 'n';
            if (::write(fromChild_[1], &done, 1) != 1) return 1;
        }
        return 0;
    }
    int toChild_[2] = {-1, -1}, fromChild_[2] = {-1, -1};
    pid_t pid_ = -1;
};
}  // namespace

// An idle TLS connection costs the server its TLS state and little else: its record buffers go back
// between records (with Asio's TLS stream each held about 50 KB, idle or not).
TEST(ServiceServerLimits, AnIdleTlsConnectionHoldsLittleMemory) {
    IdleTlsClients clients;  // before the server's threads
    ASSERT_TRUE(clients.running());
    const qvtest::TestTls tls;
    ASSERT_TRUE(tls.made) << tls.error;
    ServiceServer::Options o;
    o.threads = 1;
    tls.use(o);
    o.maxPerAddress = 0;
    o.signInTime = std::chrono::hours(1);  // idle clients, as long as they like
    Running run(o);
    ASSERT_TRUE(clients.open(run.port(), 20));  // the server's first allocations, caches and maps
    const size_t before = heapBytes();
    constexpr uint32_t kIdle = 200;
    ASSERT_TRUE(clients.open(run.port(), kIdle));
    ASSERT_TRUE(eventually([&] { return run.server->connections() == int(20 + kIdle); }));
    const double perConnection = (double(heapBytes()) - double(before)) / kIdle;
    EXPECT_LE(perConnection, 16 * 1024.0);
    RecordProperty("idle_tls_bytes_per_connection", int(perConnection));
    std::cout << "idle TLS connection: " << int(perConnection) << " bytes of the server's heap\n";
}

// Each TLS connection's state counts toward the server's total (16 KB), so that idle ones cannot take
// more memory than it allows: with 100 KiB, seven get in, the eighth is refused as accepted, and once one
// leaves another gets in.
TEST(ServiceServerLimits, TlsConnectionsCountTowardTheServersTotal) {
    const qvtest::TestTls tls;
    ASSERT_TRUE(tls.made) << tls.error;
    ServiceServer::Options o;
    o.threads = 1;
    o.wsPort = 0;
    tls.use(o);
    o.maxBufferedBytes = 100 * 1024;
    Running run(o);
    asio::io_context io;
    asio::ssl::context client(asio::ssl::context::tls_client);
    std::vector<std::unique_ptr<WsWire>> in;
    auto join = [&] {
        auto w = std::make_unique<WsWire>(io, run.wsPort(), &client);
        const bool served = w->connected() && w->handshake() == 101 && w->call({{"op", "ping"}})["status"] == "Ok";
        if (served) in.push_back(std::move(w));
        return served;
    };
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(join()) << i;
    EXPECT_FALSE(join());
    EXPECT_EQ(run.closedAt("buffered_bytes"), 1);
    in.pop_back();
    ASSERT_TRUE(eventually([&] { return run.server->connections() == 6; }));
    EXPECT_TRUE(join());
}

#ifdef QORVEX_SERVICES_BIN
namespace {
// CPU seconds the process has used (user and system).
double cpuSeconds(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(f, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}
}  // namespace

// A server with few descriptors, flooded with connections that never sign in: it refuses what it cannot
// take and rests rather than spinning on the failing accept, and an honest player signs in once the flood
// is gone.
TEST(ServiceServerLimits, RunningOutOfDescriptorsDoesNotSpinAndHonestPlayersGetInAfterwards) {
    qvtest::ServiceTestDir dir;
    qvtest::Subprocess server({"/bin/sh", "-c", "ulimit -n 96 && exec \"$0\" \"$@\"", QORVEX_SERVICES_BIN, "--port", "0",
                               "--data-dir", dir.path(), "--threads", "2", "--max-connections", "1000",
                               "--max-per-address", "0", "--quiet"});
    const std::string banner = server.readLine();
    const size_t colon = banner.rfind(':');
    ASSERT_NE(colon, std::string::npos) << banner;
    const auto port = static_cast<uint16_t>(std::stoi(banner.substr(colon + 1)));

    asio::io_context io;
    std::vector<std::unique_ptr<ServerWire>> flood;
    for (int i = 0; i < 300; ++i) flood.push_back(std::make_unique<ServerWire>(io, port));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server takes what it can
    const double before = cpuSeconds(server.pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));  // spinning would burn this whole second
    const double spent = cpuSeconds(server.pid()) - before;
    EXPECT_LT(spent, 0.3) << "CPU seconds in one second of a flood";
    int refused = 0;
    for (auto& f : flood) refused += f->closedByServer(0);
    EXPECT_GT(refused, 0);  // refused with a close, not left hanging in the backlog

    flood.clear();
    json answer = json::object();
    for (int i = 0; i < 50 && answer.value("status", "") != "Ok"; ++i) {
        ServerWire honest(io, port);
        answer = honest.call({{"op", "signUp"}, {"name", "Honest"}}, 2000);
        if (answer.value("status", "") != "Ok") std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(answer.value("status", ""), "Ok");
    ::kill(server.pid(), SIGTERM);
    EXPECT_EQ(server.wait(), 0);
}
#endif

#ifdef QORVEX_SERVICES_BIN
namespace {
// The port of a "qorvex-services listening on HOST:PORT" line; 0 for another line.
uint16_t listeningPort(const std::string& line) {
    if (line.rfind("qorvex-services listening on ", 0) != 0) return 0;
    return uint16_t(std::stoi(line.substr(line.rfind(':') + 1)));
}
}  // namespace

// A disk that fills up: the server's data folder is a file system of 2 MiB of its own (a tmpfs mounted
// in a mount namespace of the test's, unshare(1)). Once it is full, players sign in with their keys (to
// sessions kept in memory), resume them and read their saves and the boards; what needs a write fails
// with StorageError. The same after a restart on the full disk, whether the server stopped on it (its
// WAL left behind) or stopped cleanly before the disk filled (then SQLite cannot even make its WAL
// index: the file opens read-only).
TEST(ServiceServerStorage, AFullDiskStillSignsInAndReads) {
    qvtest::ServiceTestDir dir;
    const std::string data = dir.file("data");
    std::filesystem::create_directories(data);
    // Each server runs until the test sends a line; "full" says the disk was filled.
    const std::string script =
        "d=\"$0\"; bin=\"$1\"\n"
        "mount -t tmpfs -o size=2m tmpfs \"$d\" || exit 3\n"
        "fill() { dd if=/dev/zero of=\"$d/fill\" bs=4k 2>/dev/null; echo full; }\n"
        "serve() { \"$bin\" --port 0 --data-dir \"$d\" & read line; kill $!; wait $!; }\n"
        "\"$bin\" --port 0 --data-dir \"$d\" & read line; fill; read line; kill $!; wait $!\n"  // full while running
        "serve\n"                                     // restarted on the full disk, its WAL left
        "rm \"$d/fill\"; serve; fill\n"                 // room again: a clean stop; then full again
        "exec \"$bin\" --port 0 --data-dir \"$d\"\n";  // restarted with no room for a WAL index
    // Its own PID namespace too: whatever happens to the test, every server in it ends with it.
    qvtest::Subprocess sh({"/usr/bin/unshare", "--user", "--map-root-user", "--mount", "--pid", "--fork", "--kill-child", "/bin/sh", "-c", script, data, QORVEX_SERVICES_BIN});
    auto nextPort = [&] {
        for (std::string line; !(line = sh.readLine()).empty();)
            if (uint16_t p = listeningPort(line)) return p;
        return uint16_t(0);
    };
    uint16_t port = nextPort();
    if (!port) GTEST_SKIP() << "no mount namespace here for a file system of the test's own (unshare --user --mount)";

    asio::io_context io;
    const std::string save = Base64::encode(Bytes(3000, 42));
    json up;
    {
        ServerWire w(io, port);
        up = w.call({{"op", "signUp"}, {"name", "Fay"}});
        ASSERT_EQ(up["status"], "Ok");
        ASSERT_EQ(w.call({{"op", "openSave"}, {"name", "QorvexData"}})["status"], "Ok");
        ASSERT_EQ(w.call({{"op", "commitSave"}, {"name", "QorvexData"}, {"basedOn", 0}, {"data", save}})["status"], "Ok");
        ASSERT_EQ(w.call({{"op", "submitScore"}, {"leaderboardId", "leaderboard_leaderboard"}, {"score", 4200}})["status"], "Ok");
    }
    sh.send("fill");
    ASSERT_EQ(sh.readLine(), "full");

    for (const char* phase : {"full while running", "restarted, its WAL left", "restarted after a clean stop"}) {
        SCOPED_TRACE(phase);
        if (phase[0] == 'r') {
            sh.send("next");
            port = nextPort();
            if (std::string(phase).find("clean") != std::string::npos) {  // that was the server with room
                ASSERT_NE(port, 0);
                sh.send("next");
                ASSERT_EQ(sh.readLine(), "full");
                port = nextPort();
            }
            ASSERT_NE(port, 0) << "the server did not start on the full disk";
        }
        ServerWire w(io, port), other(io, port);
        const json in = w.call({{"op", "signIn"}, {"accountId", up["account"]["id"]}, {"key", up["key"]}});
        ASSERT_EQ(in["status"], "Ok");
        // Signed in already: a sign-in would end that session, a write.
        EXPECT_EQ(w.call({{"op", "signIn"}, {"accountId", up["account"]["id"]}, {"key", up["key"]}})["status"], "StorageError");
        const json opened = w.call({{"op", "openSave"}, {"name", "QorvexData"}});
        ASSERT_EQ(opened["status"], "Ok");
        EXPECT_EQ(opened["original"]["data"], save);
        const json top = w.call({{"op", "topScores"}, {"leaderboardId", "leaderboard_leaderboard"}, {"count", 10}});
        ASSERT_EQ(top["entries"].size(), 1u);
        EXPECT_EQ(top["entries"][0]["score"], 4200);
        EXPECT_EQ(w.call({{"op", "achievements"}})["status"], "Ok");
        EXPECT_EQ(w.call({{"op", "commitSave"}, {"name", "QorvexData"}, {"basedOn", 1}, {"data", save}})["status"], "StorageError");
        EXPECT_EQ(w.call({{"op", "openSave"}, {"name", "Another"}})["status"], "StorageError");  // a new game is a write
        // The kept session resumes on another connection, and ends with a sign-out.
        EXPECT_EQ(other.call({{"op", "resume"}, {"token", in["token"]}})["status"], "Ok");
        EXPECT_EQ(w.call({{"op", "signOut"}})["status"], "Ok");
        EXPECT_TRUE(other.closedByServer());
        ServerWire late(io, port);
        EXPECT_EQ(late.call({{"op", "resume"}, {"token", in["token"]}})["status"], "NotFound");
        EXPECT_EQ(late.call({{"op", "signIn"}, {"accountId", up["account"]["id"]}, {"key", std::string(64, '0')}})["status"], "NotFound");
    }
    sh.closeInput();
}
#endif

// Every loop listens on the port with SO_REUSEPORT; a second server must still not get the same port and
// split the players between the two.
TEST(ServiceServer, ASecondServerOnTheSamePortIsRefused) {
    ServiceServer::Options o;
    o.threads = 2;
    Running first(o);
    qvtest::ServiceTestDir dir;
    ServiceServer::Options again;
    again.port = first.port();
    again.dataDir = dir.path();
    std::string err;
    EXPECT_FALSE(ServiceServer::start(again, err));
    EXPECT_NE(err.find("cannot listen"), std::string::npos) << err;
}
