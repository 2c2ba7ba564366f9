#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "clients/ServiceConnection.h"
#include "engine/Application.h"
#include "services/ServiceServer.h"
#include "services/RunningServer.h"
#include "services/ServiceTestDir.h"
#include "support/ScriptedTcpServer.h"

using namespace qv;
using nlohmann::json;
using namespace std::chrono_literals;

// A signed-in client that has nothing to say keeps its connection: its heartbeat goes out well inside
// the server's idle limit. The server's clock is simulated; the heartbeat is set short so its beats come
// between the clock's steps.
TEST(ServiceConnection, TheHeartbeatKeepsAnIdleSignedInConnectionOpen) {
    qvtest::ServiceTestDir dir;
    auto clock = std::make_shared<std::atomic<int64_t>>(0);
    services::ServiceServer::Options o;
    o.port = 0;
    o.threads = 1;
    o.dataDir = dir.path();
    o.contentDir = contentPath();
    o.clock = [clock] { return clock->load(); };
    o.sweepEvery = 5ms;
    std::string err;
    auto server = services::ServiceServer::start(o, err);
    ASSERT_TRUE(server) << err;
    std::thread t([&] { server->run(); });

    std::mutex m;
    std::vector<std::function<void()>> inbox;
    std::atomic<int> lost{0};
    ServiceConnection conn(
        "127.0.0.1", server->port(), 5s,
        [&](std::function<void()> fn) {
            std::lock_guard lock(m);
            inbox.push_back(std::move(fn));
        },
        [&](const json& ev) { lost += ev.value("event", "") == "connectionLost"; }, 20ms);
    auto call = [&](json r) {
        std::atomic<bool> done{false};
        json answer;
        conn.request(std::move(r), [&](const ServiceConnection::Reply& rep) {
            answer = rep.body;
            done = true;
        });
        for (int i = 0; i < 500 && !done; ++i) {
            std::this_thread::sleep_for(10ms);
            std::lock_guard lock(m);
            for (auto& fn : inbox) fn();
            inbox.clear();
        }
        return answer;
    };
    ASSERT_EQ(call({{"op", "signUp"}, {"name", "Idle"}}).value("status", ""), "Ok");
    for (int step = 0; step < 8; ++step) {
        *clock += 40000;  // a third of the idle limit per step; beats land in between
        std::this_thread::sleep_for(150ms);
    }
    EXPECT_EQ(server->connections(), 1);
    EXPECT_EQ(call({{"op", "ping"}}).value("status", ""), "Ok");
    {
        std::lock_guard lock(m);
        for (auto& fn : inbox) fn();
    }
    EXPECT_EQ(lost, 0);
    server->stop();
    t.join();
}

// A draining server's "move" sends the client to the next server at once, with its greeting, before
// the game asks anything; the drained server, empty then, stops.
TEST(ServiceConnection, AMoveFromADrainingServerOpensTheNextServerAtOnce) {
    std::vector<std::unique_ptr<qvtest::ServiceTestDir>> dirs;
    std::vector<std::unique_ptr<services::ServiceServer>> servers;
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        dirs.push_back(std::make_unique<qvtest::ServiceTestDir>());
        services::ServiceServer::Options o;
        o.port = 0;
        o.threads = 1;
        o.dataDir = dirs.back()->path();
        o.contentDir = contentPath();
        o.sweepEvery = 5ms;
        std::string err;
        servers.push_back(services::ServiceServer::start(o, err));
        ASSERT_TRUE(servers.back()) << err;
    }
    for (auto& s : servers) threads.emplace_back([s = s.get()] { s->run(); });
    std::atomic<int> moved{0};
    ServiceConnection conn(
        {{"127.0.0.1", servers[0]->port()}, {"127.0.0.1", servers[1]->port()}}, 5s, [](std::function<void()> fn) { fn(); },
        [&](const json& ev) { moved += ev.value("event", "") == "connectionLost"; });
    std::atomic<bool> done{false};
    json answer;
    conn.request({{"op", "signUp"}, {"name", "Mover"}}, [&](const ServiceConnection::Reply& rep) {
        answer = rep.body;
        done = true;
    });
    auto eventually = [](const std::function<bool()>& f) {
        for (int i = 0; i < 500 && !f(); ++i) std::this_thread::sleep_for(10ms);
        return f();
    };
    ASSERT_TRUE(eventually([&] { return done.load(); }));
    ASSERT_EQ(answer.value("status", ""), "Ok");
    conn.setGreeting(json{{"op", "resume"}, {"token", answer["token"]}});
    ASSERT_EQ(servers[1]->connections(), 0);
    servers[0]->drain();
    EXPECT_TRUE(eventually([&] { return servers[1]->connections() == 1; }));
    EXPECT_EQ(moved, 1);
    threads[0].join();  // the drained server stopped by itself once empty
    EXPECT_EQ(servers[0]->connections(), 0);
    servers[1]->stop();
    threads[1].join();
}

// A server that takes the connection and then says nothing (its TLS handshake never comes) is given up
// once the time limit is up, and the next server takes the link: only the request that was waiting then
// times out. The connection's timers are the real clock (Asio's); the limit is short and the test waits
// for the replies, not for a time.
TEST(ServiceConnection, AServerThatNeverFinishesOpeningIsPassedOverAfterTheTimeLimit) {
    qvtest::TestTls certs;
    ASSERT_TRUE(certs.made) << certs.error;
    services::ServiceServer::Options o;
    certs.use(o);
    qvtest::RunningServer good(o);
    qv::test::ScriptedTcpServer mute("", true);
    ServiceConnection conn({{"127.0.0.1", mute.port()}, {"127.0.0.1", good.port()}}, 300ms, [](std::function<void()> fn) { fn(); },
                           [](const json&) {}, ServiceConnection::kHeartbeat, ServiceSecurity{true, certs.dir.file("s.pem")});
    auto call = [&](json r) {
        std::promise<ServiceConnection::Reply> reply;
        conn.request(std::move(r), [&](const ServiceConnection::Reply& rep) { reply.set_value(rep); });
        return reply.get_future().get();  // every request gets its one reply: the test cannot hang here
    };
    EXPECT_EQ(call({{"op", "ping"}}).kind, ServiceConnection::Reply::Kind::TimedOut);
    const auto second = call({{"op", "ping"}});
    EXPECT_EQ(second.kind, ServiceConnection::Reply::Kind::Answer);
    EXPECT_EQ(second.body.value("status", ""), "Ok");
}
