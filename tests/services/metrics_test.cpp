// What a node tells its operators: the Prometheus text and the health checks over real HTTP.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <atomic>

#include "services/MetricsServer.h"

namespace qv::services {
namespace {

std::string get(uint16_t port, const std::string& path) {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), port});
    const std::string req = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    asio::write(s, asio::buffer(req));
    std::string out;
    std::error_code ec;
    asio::read(s, asio::dynamic_buffer(out), ec);
    return out;
}

TEST(Metrics, QuantilesStayWithinABucketOfTheTruth) {
    LatencyHistogram h;
    for (int i = 1; i <= 1000; ++i) h.record(i * 1e-6);  // 1 µs … 1 ms, evenly
    struct Case {
        double q, truth;
    } cases[] = {{0.5, 500e-6}, {0.99, 990e-6}, {0.999, 999e-6}};
    for (auto c : cases) {
        EXPECT_GE(h.quantile(c.q), c.truth) << c.q;
        EXPECT_LE(h.quantile(c.q), c.truth * 1.19) << c.q;
    }
    EXPECT_EQ(h.count(), 1000u);
    EXPECT_EQ(LatencyHistogram().quantile(0.99), 0);
}

TEST(Metrics, RendersThePrometheusTextFormat) {
    MetricsRegistry r;
    r.counter("qorvex_refusals_total", "Requests refused, by status.", {{"status", "RateLimited"}}).add(3);
    r.counter("qorvex_refusals_total", "Requests refused, by status.", {{"status", "QuotaExceeded"}}).add();
    r.gauge("qorvex_connections", "Open connections.", [] { return 7; });
    r.latency("qorvex_relay_seconds", "Relay latency.").record(0.001);
    const std::string text = r.render();
    for (const char* line : {"# TYPE qorvex_refusals_total counter", "qorvex_refusals_total{status=\"RateLimited\"} 3",
                             "qorvex_refusals_total{status=\"QuotaExceeded\"} 1", "# TYPE qorvex_connections gauge",
                             "qorvex_connections 7", "# TYPE qorvex_relay_seconds summary", "qorvex_relay_seconds_count 1",
                             "qorvex_relay_seconds{quantile=\"0.99\"} "})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST(Metrics, ReadinessFollowsTheNodesDependencies) {
    MetricsRegistry r;
    r.counter("qorvex_relayed_messages_total", "Relayed duel messages.").add(5);
    std::atomic<bool> busUp{true};
    std::string error;
    auto server = MetricsServer::start({}, r,
                                       [&](std::string& why) {
                                           if (busUp) return true;
                                           why = "bus unreachable";
                                           return false;
                                       },
                                       error);
    ASSERT_TRUE(server) << error;
    EXPECT_NE(get(server->port(), "/metrics").find("qorvex_relayed_messages_total 5"), std::string::npos);
    EXPECT_EQ(get(server->port(), "/readyz").rfind("HTTP/1.1 200", 0), 0u);
    busUp = false;
    const std::string down = get(server->port(), "/readyz");
    EXPECT_EQ(down.rfind("HTTP/1.1 503", 0), 0u);
    EXPECT_NE(down.find("bus unreachable"), std::string::npos);
    EXPECT_EQ(get(server->port(), "/healthz").rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(get(server->port(), "/nope").rfind("HTTP/1.1 404", 0), 0u);
}

}  // namespace
}  // namespace qv::services
