#pragma once
// A qorvex-services node run as its own process on free ports, with the cluster's shared store and bus.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/MetricsText.h"
#include "services/ServiceTestDir.h"
#include "support/Eventually.h"
#include "support/RealServers.h"
#include "support/StoreEngines.h"
#include "support/Subprocess.h"

#ifdef QORVEX_SERVICES_BIN
namespace qvtest {

// One node: the server program with the shared store and bus.
struct ServiceNode {
    qvtest::ServiceTestDir dir;
    std::unique_ptr<qvtest::Subprocess> proc;
    uint16_t port = 0, metricsPort = 0, adminPort = 0;  // adminPort: with --admin-port
    std::string output;  // what it printed before it listened (or ended)
    ServiceNode(const std::string& store, const std::string& bus, const std::string& id, std::vector<std::string> extra = {},
                bool mustStart = true) {
        std::vector<std::string> argv = {QORVEX_SERVICES_BIN, "--data-dir", dir.path(), "--port", "0", "--quiet", "--no-rate-limits",
                                         "--store", store, "--bus", bus, "--node-id", id, "--metrics-port", "0"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // A node expected to fail says why on standard error, its log included: the test reads all of it.
        // (Not for the others: nobody reads their output once they listen.)
        if (!mustStart) {
            argv.erase(std::find(argv.begin(), argv.end(), "--quiet"));
            argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
        }
        proc = std::make_unique<qvtest::Subprocess>(argv);
        for (int i = 0; i < (mustStart ? 5 : 100) && !port; ++i) {
            const std::string line = proc->readLine(30000);
            if (line.empty()) break;
            output += line + "\n";
            const uint16_t p = uint16_t(std::atoi(line.substr(line.rfind(':') + 1).c_str()));
            if (line.find("metrics on ") != std::string::npos) metricsPort = p;
            else if (line.find("admin on ") != std::string::npos) adminPort = p;
            else if (line.find("listening on ") != std::string::npos) port = p;
        }
        if (mustStart) {
            EXPECT_NE(port, 0) << "node " << id << " did not start: " << output;
        }
    }
    // kill -9.
    void kill() { proc.reset(); }
    double metric(const std::string& series) const {
        return qvtest::metricValue(qvtest::httpGet(metricsPort, "/metrics"), series).value_or(-1);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
    // Whether every node of `nodes` has heard the others' heartbeats (each counts all others as peers).
    template <class Nodes>
    static bool hearEachOther(const Nodes& nodes) {
        return eventually([&] {
            return std::all_of(nodes.begin(), nodes.end(),
                               [&](const auto& n) { return n->metric("qorvex_cluster_peers") == double(nodes.size() - 1); });
        }, std::chrono::seconds(20));
    }
};

// `qorvex-services admin WORDS` run against the admin port of a node: its exit status and the answer it
// printed (null when it printed none).
inline std::pair<int, nlohmann::json> adminCommand(uint16_t adminPort, const std::string& tokenFile, const std::vector<std::string>& words) {
    std::vector<std::string> argv = {QORVEX_SERVICES_BIN, "admin", "--admin-port", std::to_string(adminPort), "--admin-token", tokenFile};
    argv.insert(argv.end(), words.begin(), words.end());
    qvtest::Subprocess p(argv);
    const std::string line = p.readLine(30000);
    const int rc = p.wait();
    return {rc, nlohmann::json::parse(line, nullptr, false)};
}

// Three nodes on one fresh PostgreSQL database and one NATS server, up and hearing each other before
// each test; skipped where the machine has neither.
struct ThreeNodeCluster : ::testing::Test {
    std::unique_ptr<NatsServer> nats;
    std::string store;
    std::vector<std::unique_ptr<ServiceNode>> nodes;
    std::vector<std::string> nodeOptions;  // given to every node (a fixture sets them before SetUp)

    void SetUp() override {
        std::string why;
        nats = NatsServer::start(why);
        if (!nats) GTEST_SKIP() << "SKIPPED: " << why;
        store = freshPostgresDatabase(why);
        if (store.empty()) GTEST_SKIP() << "SKIPPED: " << why;
        for (const char* id : {"n1", "n2", "n3"}) nodes.push_back(std::make_unique<ServiceNode>(store, nats->url(), id, nodeOptions));
        for (auto& n : nodes) ASSERT_NE(n->port, 0);
        ASSERT_TRUE(ServiceNode::hearEachOther(nodes));
    }
};

}  // namespace qvtest
#endif
