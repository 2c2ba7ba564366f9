#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "clients/ServiceConnection.h"
#include "engine/Application.h"
#include "services/ServiceServer.h"
#include "services/ServiceTestDir.h"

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
