// The NATS link between nodes, against a real nats-server.
#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "services/ServiceTestDir.h"
#include "services/cluster/MessageBus.h"
#include "support/Eventually.h"
#include "support/RealServers.h"
#include "support/TestCertificate.h"

namespace qv::services {
namespace {

// Messages a subscriber received, waited for on the real clock (the bus has its own threads).
struct Inbox {
    // Guards got: the handler runs on the bus's threads while the test waits on its own.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> got;
    MessageBus::Handler handler() {
        return [this](std::string_view, std::string_view data) {
            std::lock_guard lock(m);
            // The string_view does not own its bytes, so they are copied before the handler
            // returns.
            got.emplace_back(data);
            cv.notify_all();
        };
    }
    bool waitFor(size_t n, int ms = 5000) {
        std::unique_lock lock(m);
        // The predicate is checked before sleeping and after each wake, so messages that came
        // early count and spurious wakes do not. It asks for at least n, and false means the time
        // ran out first.
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return got.size() >= n; });
    }
};

// Event loops for a bus on loops, each on a thread of its own. As a server's, they outlive the bus
// (declare them first) and stop before it goes (a Stop declared after it).
struct Loops {
    std::vector<std::unique_ptr<asio::io_context>> io;
    std::vector<std::thread> threads;
    std::vector<std::thread::id> ids;
    explicit Loops(int n) {
        for (int i = 0; i < n; ++i) io.push_back(std::make_unique<asio::io_context>(1));
        for (auto& c : io) threads.emplace_back([c = c.get()] {
            auto work = asio::make_work_guard(*c);
            c->run();
        });
        for (auto& t : threads) ids.push_back(t.get_id());
    }
    ~Loops() { stop(); }
    void stop() {
        for (auto& c : io) c->stop();
        for (auto& t : threads)
            if (t.joinable()) t.join();
    }
    struct Stop {
        Loops& loops;
        ~Stop() { loops.stop(); }
    };
    std::vector<asio::io_context*> pointers() const {
        std::vector<asio::io_context*> out;
        for (auto& c : io) out.push_back(c.get());
        return out;
    }
};

TEST(MessageBus, DeliversInOrderAcrossConnectionsAndSharesQueueGroupWork) {
    std::string why;
    auto nats = qvtest::NatsServer::start(why);
    if (!nats) GTEST_SKIP() << "SKIPPED: " << why;
    std::string error;
    auto a = connectNats(nats->url(), "node-a", error);
    auto b = connectNats(nats->url(), "node-b", error);
    ASSERT_TRUE(a && b) << error;

    Inbox inbox;
    ASSERT_NE(b->subscribe("qv.player.7", inbox.handler()), 0u);
    // Core NATS keeps nothing for subscribers that come later, so the subscription must reach the
    // server before a, on another connection, starts to publish.
    ASSERT_TRUE(b->flush(2000));
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(a->publish("qv.player.7", std::to_string(i)));
    ASSERT_TRUE(inbox.waitFor(500));
    for (int i = 0; i < 500; ++i) ASSERT_EQ(inbox.got[i], std::to_string(i));

    // Work shared by a queue group reaches exactly one member.
    Inbox q1, q2;
    a->subscribe("qv.match", q1.handler(), "matchers");
    b->subscribe("qv.match", q2.handler(), "matchers");
    a->flush(2000);
    b->flush(2000);
    for (int i = 0; i < 100; ++i) a->publish("qv.match", "x");
    a->flush(2000);
    // Waiting for 100 messages would miss duplicates; the pause gives surplus copies time to
    // arrive. If both members got every message, the sum would be 200, not 100. How the work is
    // split between them is left open.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::scoped_lock both(q1.m, q2.m);
    EXPECT_EQ(q1.got.size() + q2.got.size(), 100u);
}

// On event loops: a lane's subscription runs on its loop's own thread, what a loop publishes on a lane
// arrives in order (gathered into batches: a bus on the library's threads reads them one by one too),
// and what one lane publishes reaches another node's lane subscription in order.
TEST(MessageBus, OnLoopsALaneIsReadOnItsLoopAndKeepsItsOrder) {
    std::string why;
    auto nats = qvtest::NatsServer::start(why);
    if (!nats) GTEST_SKIP() << "SKIPPED: " << why;
    std::string error;
    Loops la(2), lb(2);
    auto a = connectNats(nats->url(), "node-a", error, {}, {}, {}, la.pointers());
    auto b = connectNats(nats->url(), "node-b", error, {}, {}, {}, lb.pointers());
    auto plain = connectNats(nats->url(), "node-c", error);
    Loops::Stop stopA{la}, stopB{lb};
    ASSERT_TRUE(a && b && plain) << error;
    ASSERT_TRUE(a->onLoops() && b->onLoops() && !plain->onLoops());
    ASSERT_EQ(b->lanes(), 2u);

    Inbox onLane, onThreads;
    std::mutex m;
    std::set<std::thread::id> threads;
    const auto handler = onLane.handler();
    ASSERT_NE(b->subscribeOnLane(1, "qv.node.b.1", [&](std::string_view subject, std::string_view data) {
        {
            std::lock_guard lock(m);
            threads.insert(std::this_thread::get_id());
        }
        handler(subject, data);
    }), 0u);
    ASSERT_NE(plain->subscribe("qv.node.c", onThreads.handler()), 0u);
    ASSERT_TRUE(b->flush(2000) && plain->flush(2000));
    // From a loop's own thread, as a server's relay publishes, and from another thread.
    asio::post(*la.io[0], [&] {
        for (int i = 0; i < 500; ++i) {
            a->publish(0, "qv.node.b.1", std::to_string(i));
            a->publish(0, "qv.node.c", std::to_string(i));
        }
    });
    ASSERT_TRUE(onLane.waitFor(500));
    for (int i = 500; i < 600; ++i) ASSERT_TRUE(a->publish(1, "qv.node.c", std::to_string(i)));
    ASSERT_TRUE(onThreads.waitFor(600));
    for (int i = 0; i < 500; ++i) ASSERT_EQ(onLane.got[i], std::to_string(i));
    // Lane 0's and lane 1's messages are in order each (two connections: not with each other).
    std::vector<std::string> first(onThreads.got.begin(), onThreads.got.end());
    std::erase_if(first, [](const std::string& x) { return std::stoi(x) >= 500; });
    ASSERT_EQ(first.size(), 500u);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(first[i], std::to_string(i));
    {
        std::lock_guard lock(m);
        EXPECT_EQ(threads, std::set<std::thread::id>{lb.ids[1]});
    }
    // More than the library reads at once (32 KB), in one burst with nothing after it: all of it arrives,
    // though no later message wakes the loop again.
    const std::string big(2000, 'x');
    asio::post(*la.io[0], [&] {
        for (int i = 0; i < 100; ++i) a->publish(0, "qv.node.b.1", big + std::to_string(i));
    });
    ASSERT_TRUE(onLane.waitFor(600));
    EXPECT_EQ(onLane.got[599], big + "99");
}

// The bus comes back by itself after its NATS server restarts, on the library's threads and on loops
// (every lane reconnects; the bus is up again once all are).
TEST(MessageBus, ComesBackByItselfAfterTheServerRestarts) {
  for (int lanes : {0, 2}) {
    SCOPED_TRACE(lanes ? "on loops" : "on the library's threads");
    std::string why;
    auto nats = qvtest::NatsServer::start(why);
    if (!nats) GTEST_SKIP() << "SKIPPED: " << why;
    std::string error;
    std::atomic<int> downs{0}, ups{0};
    Loops loops(lanes);
    auto bus = connectNats(nats->url(), "node", error, [&](bool up) { (up ? ups : downs)++; }, {}, {}, loops.pointers());
    Loops::Stop stop{loops};
    ASSERT_TRUE(bus) << error;
    ASSERT_EQ(bus->lanes(), unsigned(std::max(lanes, 1)));
    Inbox inbox, onLane;
    bus->subscribe("qv.x", inbox.handler());
    bus->subscribeOnLane(bus->lanes() - 1, "qv.y", onLane.handler());
    bus->flush(2000);

    nats->stop();
    for (int i = 0; i < 100 && bus->connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(bus->connected());
    ASSERT_TRUE(nats->restart());
    for (int i = 0; i < 200 && !bus->connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(bus->connected());
    EXPECT_EQ(bus->reconnects(), 1u);
    EXPECT_GE(downs.load(), 1);
    EXPECT_EQ(downs.load(), 1);  // one loss and one comeback, however many lanes
    EXPECT_TRUE(qvtest::eventually([&] { return ups.load() == 1; }, std::chrono::seconds(5)));
    // The subscriptions are renewed on the new server.
    bus->publish("qv.x", "again");
    bus->publish(0, "qv.y", "and on the lane");
    EXPECT_TRUE(inbox.waitFor(1));
    EXPECT_TRUE(onLane.waitFor(1));
  }
}

TEST(MessageBus, RefusesAnUnreachableServerWithAClearError) {
    std::string error;
    // The port is picked as a free one on loopback, so nobody should be listening there.
    auto bus = connectNats("nats://127.0.0.1:" + std::to_string(qvtest::freeLoopbackPort()), "node", error);
    EXPECT_FALSE(bus);
    EXPECT_NE(error.find("cannot connect to NATS"), std::string::npos) << error;
}

// A bus over TLS: nodes that trust the server's certificate talk through it, in order; a node that does
// not know the certificate, or that finds it names another host, is refused with the reason.
TEST(MessageBus, SpeaksTlsWithATrustedServerAndRefusesAnUnknownCertificate) {
    qvtest::ServiceTestDir dir;
    std::string err;
    // Both certificates carry the same names and differ in their keys, so refusing "other" below
    // cannot come from a host name mismatch.
    for (const char* n : {"bus", "other"})
        ASSERT_TRUE(qvtest::writeSelfSignedCertificate(dir.file(std::string(n) + ".pem"), dir.file(std::string(n) + ".key"),
                                                       {"localhost"}, {"127.0.0.1"}, err))
            << err;
    ASSERT_TRUE(qvtest::writeSelfSignedCertificate(dir.file("elsewhere.pem"), dir.file("elsewhere.key"), {"elsewhere.example"}, {}, err))
        << err;
    std::string why;
    const qvtest::NatsServer::Tls tls{dir.file("bus.pem"), dir.file("bus.key")};
    auto nats = qvtest::NatsServer::start(why, &tls);
    if (!nats) GTEST_SKIP() << "SKIPPED: " << why;
    ASSERT_EQ(nats->url().rfind("tls://", 0), 0u);

    std::string error;
    // A self-signed certificate is its own authority, so the server's certificate file is also
    // what the client needs to trust it.
    auto a = connectNats(nats->url(), "node-a", error, {}, dir.file("bus.pem"));
    ASSERT_TRUE(a) << error;
    auto b = connectNats(nats->url(), "node-b", error, {}, dir.file("bus.pem"));
    ASSERT_TRUE(b) << error;
    Inbox inbox;
    ASSERT_NE(b->subscribe("qv.node.b", inbox.handler()), 0u);
    ASSERT_TRUE(b->flush(2000));
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(a->publish("qv.node.b", std::to_string(i)));
    ASSERT_TRUE(inbox.waitFor(100));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(inbox.got[i], std::to_string(i));

    const qvtest::NatsServer::Tls wrongName{dir.file("elsewhere.pem"), dir.file("elsewhere.key")};
    auto elsewhere = qvtest::NatsServer::start(why, &wrongName);
    // An assertion and not a skip: the first server has already started, so nats-server is
    // available.
    ASSERT_TRUE(elsewhere) << why;
    // Same server and port as nats, reached through the scheme without TLS.
    const std::string plain = "nats://127.0.0.1:" + std::to_string(nats->port());
    struct Case {
        std::string url, ca, what;
    };
    const std::vector<Case> refused = {
        {nats->url(), dir.file("other.pem"), "a certificate authority that did not sign it"},
        {nats->url(), "", "the system's authorities only"},
        {plain, "", "nats:// to a server that asks for TLS"},
        {elsewhere->url(), dir.file("elsewhere.pem"), "a trusted certificate for another host"},
    };
    for (const auto& c : refused) {
        // Cleared each round, so a message left from the previous case cannot satisfy the search
        // below.
        error.clear();
        auto bus = connectNats(c.url, "stranger", error, {}, c.ca);
        EXPECT_FALSE(bus) << c.what;
        EXPECT_NE(error.find("cannot connect to NATS"), std::string::npos) << c.what << ": " << error;
    }
    error.clear();
    EXPECT_FALSE(connectNats(nats->url(), "node", error, {}, dir.file("missing.pem")));
    // An unreadable authority file has a message of its own, distinct from the failed connection
    // that the cases above expect.
    EXPECT_NE(error.find("cannot read the certificate authority"), std::string::npos) << error;
}


// A NATS server that requires a user: nodes with the right credentials file (a user and password, or an
// NKey seed whose public key the server lists) speak on it, in both directions; with none, a wrong
// password or another key, they are refused, and no error tells the password or the seed.
TEST(MessageBus, SignsInWithTheCredentialsOfItsFileWhereTheServerRequiresThem) {
    // An NKey user pair (seed and public key) made independently of the code under test (Python's
    // cryptography package), and the seed of a key the server does not know.
    const std::string seed = "SUAAOCAJBIFQYDIOB4IBCEQTCQKRMFYYDENBWHA5DYPSAIJCEMSCKJR2OM";
    const std::string publicKey = "UAANAWQ5D2RFCOLNKV5PXVCYRM6G3GO35OLS73IQUMSWF2RG3TOPUNZ4";
    const std::string strangerSeed = "SUAGIZLGM5UGS2TLNRWW433QOFZHG5DVOZ3XQ6L2PN6H27T7QCAYFA2FG4";
    std::string why;
    auto nats = qvtest::NatsServer::start(why, nullptr,
                                          R"(authorization { users = [ {user: "n1", password: "s3cret-n1-pw"}, {nkey: ")" +
                                              publicKey + R"("} ] })");
    if (!nats) GTEST_SKIP() << "SKIPPED: " << why;
    qvtest::ServiceTestDir dir;
    auto file = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir.file(name)) << text;
        return dir.file(name);
    };
    const std::string right = file("n1.creds", "# the node's own\nuser = n1\npassword=s3cret-n1-pw\n");
    std::string error;
    auto a = connectNats(nats->url(), "node-a", error, {}, {}, right);
    ASSERT_TRUE(a) << error;
    auto b = connectNats(nats->url(), "node-b", error, {}, {}, file("n2.creds", "seed = " + seed + "\n"));
    ASSERT_TRUE(b) << error;
    Inbox got;
    ASSERT_NE(b->subscribe("qv.test", got.handler()), 0u);
    ASSERT_TRUE(b->flush(2000));
    ASSERT_TRUE(a->publish("qv.test", "signed in"));
    ASSERT_TRUE(got.waitFor(1));
    EXPECT_EQ(got.got[0], "signed in");

    const struct {
        std::string creds;
        const char* what;
        const char* says;
    } refused[] = {
        {"", "no credentials", "cannot connect to NATS"},
        {file("wrong.creds", "user=n1\npassword=s3cret-n1-pX\n"), "a wrong password", "cannot connect to NATS"},
        {file("half.creds", "user=n1\n"), "no password", "needs both"},
        {file("odd.creds", "user=n1\ns3cret-n1-pw\n"), "a line that is neither", "odd.creds:2"},
        {dir.file("missing.creds"), "a file that is not there", "cannot read the NATS credentials"},
        {file("stranger.creds", "seed=" + strangerSeed + "\n"), "the seed of a key the server does not know", "cannot connect to NATS"},
        {file("broken.creds", "seed=" + seed.substr(0, 50) + "AAAAAAAA\n"), "a seed whose check sum fails", "broken.creds:1: not an NKey"},
        {file("both.creds", "seed=" + seed + "\nuser=n1\npassword=s3cret-n1-pw\n"), "a seed and a user", "alone"},
    };
    for (const auto& c : refused) {
        error.clear();
        EXPECT_FALSE(connectNats(nats->url(), "stranger", error, {}, {}, c.creds)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find("SUA"), std::string::npos) << c.what << ": " << error;
    }
}

}  // namespace
}  // namespace qv::services
