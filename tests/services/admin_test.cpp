// The operators' commands (qorvex-services admin …) against a real node on its own SQLite store, over its
// admin port, as an operator runs them; the players' side seen over the wire.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <fstream>

#include "services/MetricsText.h"
#include "services/ServerWire.h"
#include "services/ServiceTestDir.h"
#include "support/Eventually.h"
#include "support/ServiceNode.h"
#include "support/Subprocess.h"

#ifdef QORVEX_SERVICES_BIN

using nlohmann::json;
using qvtest::ServerWire;

namespace {

// A single node with a metrics port and an admin port, and its token file.
struct AdminNode {
    qvtest::ServiceTestDir dir;
    std::unique_ptr<qvtest::Subprocess> proc;
    uint16_t port = 0, metricsPort = 0, adminPort = 0;
    std::string token;
    AdminNode() {
        std::ofstream(dir.file("admin.token")) << "3f1d0c9e8b7a6f5e4d3c2b1a09f8e7d6c5b4a3928170f6e5d4c3b2a1908f7e6d\n";
        proc = std::make_unique<qvtest::Subprocess>(std::vector<std::string>{
            QORVEX_SERVICES_BIN, "--data-dir", dir.path(), "--port", "0", "--quiet", "--no-rate-limits", "--metrics-port", "0",
            "--admin-port", "0", "--admin-token", dir.file("admin.token")});
        for (int i = 0; i < 3; ++i) {
            const std::string line = proc->readLine(30000);
            const uint16_t p = uint16_t(std::atoi(line.substr(line.rfind(':') + 1).c_str()));
            if (line.find("metrics on ") != std::string::npos) metricsPort = p;
            else if (line.find("admin on ") != std::string::npos) adminPort = p;
            else if (line.find("listening on ") != std::string::npos) port = p;
        }
    }
    std::pair<int, json> admin(const std::vector<std::string>& words, const std::string& tokenFile = {}) const {
        return qvtest::adminCommand(adminPort, tokenFile.empty() ? dir.file("admin.token") : tokenFile, words);
    }
    double metric(const std::string& series) const {
        return qvtest::metricValue(qvtest::httpGet(metricsPort, "/metrics"), series).value_or(-1);
    }
};

}  // namespace

// Settings, bans, revoked sessions, the node list and a drain, each seen by the players and the metrics.
TEST(AdminCommands, ChangeSettingsBanANameRevokeSessionsListAndDrainTheNode) {
    AdminNode node;
    ASSERT_TRUE(node.port && node.metricsPort && node.adminPort);
    asio::io_context io;
    ServerWire ada(io, node.port), adaToo(io, node.port), bob(io, node.port), anyone(io, node.port);
    const json a = ada.call({{"op", "signUp"}, {"name", "Ada"}});
    ASSERT_EQ(a.value("status", ""), "Ok");
    ASSERT_EQ(adaToo.call({{"op", "resume"}, {"token", a["token"]}})["status"], "Ok");
    const json b = bob.call({{"op", "signUp"}, {"name", "Bob"}});
    ASSERT_EQ(b.value("status", ""), "Ok");

    // A command without the node's token does nothing.
    std::ofstream(node.dir.file("other.token")) << std::string(64, 'a') << "\n";
    const auto [wrongRc, wrong] = node.admin({"set", "normal", "99"}, node.dir.file("other.token"));
    EXPECT_EQ(wrongRc, 1);
    EXPECT_EQ(wrong["status"], "NotSignedIn");
    EXPECT_EQ(anyone.call({{"op", "getInt"}, {"key", "normal"}})["value"], 18);

    // Remote settings: what the game reads with getInt.
    struct SettingCase {
        std::vector<std::string> words;
        int rc;
        const char* status;
    } settingCases[] = {
        {{"set", "normal", "20"}, 0, "Ok"},
        {{"set", "speed", "-3"}, 0, "Ok"},
        {{"set", "normal", "twenty"}, 1, "Invalid"},
        {{"set", "ban:bob", "1"}, 1, "Invalid"},  // bans are no setting
        {{"get", "nothing"}, 1, "NotFound"},
        {{"frobnicate"}, 1, "Unknown"},
    };
    for (const auto& c : settingCases) {
        const auto [rc, out] = node.admin(c.words);
        EXPECT_EQ(rc, c.rc) << c.words[0] << " " << out.dump();
        EXPECT_EQ(out.value("status", ""), c.status) << c.words[0];
    }
    EXPECT_EQ(node.admin({"get", "normal"}).second["value"], 20);
    EXPECT_EQ(node.admin({"settings"}).second["settings"], (json{{"hard", 5}, {"normal", 20}, {"speed", -3}}));
    EXPECT_EQ(anyone.call({{"op", "getInt"}, {"key", "normal"}})["value"], 20);

    // A ban (the name as players write it, any case): Ada's connections end at once, her key and her
    // session no longer sign in, and nobody takes the name again. Bob plays on.
    const auto [banRc, ban] = node.admin({"ban", "ada"});
    ASSERT_EQ(banRc, 0) << ban.dump();
    EXPECT_EQ(ban["accounts"], json::array({a["account"]["id"]}));
    EXPECT_EQ(ban["sessions"], 1);
    EXPECT_TRUE(ada.closedByServer());
    EXPECT_TRUE(adaToo.closedByServer());
    ServerWire again(io, node.port);
    const json refused = again.call({{"op", "signIn"}, {"accountId", a["account"]["id"]}, {"key", a["key"]}});
    EXPECT_EQ(refused["status"], "Invalid");
    EXPECT_EQ(refused["error"], "banned");
    EXPECT_EQ(again.call({{"op", "resume"}, {"token", a["token"]}})["status"], "NotFound");
    EXPECT_EQ(again.call({{"op", "signUp"}, {"name", " ADA "}})["error"], "banned");
    EXPECT_EQ(again.call({{"op", "getInt"}, {"key", "ban:ada"}})["status"], "NotFound");
    EXPECT_EQ(bob.call({{"op", "achievements"}})["status"], "Ok");
    EXPECT_EQ(node.admin({"bans"}).second["bans"], json::array({"ada"}));
    EXPECT_EQ(node.admin({"ban", "\u202eAda"}).second["status"], "Invalid");  // not a player name
    EXPECT_EQ(node.admin({"unban", "Ada"}).first, 0);
    EXPECT_EQ(again.call({{"op", "signIn"}, {"accountId", a["account"]["id"]}, {"key", a["key"]}})["status"], "Ok");
    EXPECT_EQ(node.admin({"unban", "Ada"}).second["status"], "NotFound");

    // Revoking an account's sessions: its connections end, its session is gone, its key still signs in.
    EXPECT_EQ(node.admin({"revoke", "0123456789abcdef"}).second["status"], "NotFound");
    const auto [revokeRc, revoke] = node.admin({"revoke", b["account"]["id"]});
    EXPECT_EQ(revokeRc, 0) << revoke.dump();
    EXPECT_EQ(revoke["sessions"], 1);
    EXPECT_TRUE(bob.closedByServer());
    ServerWire bob2(io, node.port);
    EXPECT_EQ(bob2.call({{"op", "resume"}, {"token", b["token"]}})["status"], "NotFound");
    EXPECT_EQ(bob2.call({{"op", "signIn"}, {"accountId", b["account"]["id"]}, {"key", b["key"]}})["status"], "Ok");

    // The node, serving, then draining: /readyz and qorvex_node_state follow, the players are told to
    // move, and the node exits once they are gone.
    EXPECT_EQ(node.admin({"nodes"}).second["nodes"], (json::array({{{"node", ""}, {"self", true}, {"state", "serving"}, {"connections", 3}}})));
    EXPECT_EQ(node.metric("qorvex_node_state{state=\"serving\"}"), 1);
    EXPECT_EQ(node.admin({"drain"}).first, 0);
    EXPECT_EQ(qvtest::httpGet(node.metricsPort, "/readyz").substr(0, 12), "HTTP/1.1 503");
    EXPECT_EQ(node.metric("qorvex_node_state{state=\"draining\"}"), 1);
    EXPECT_EQ(node.metric("qorvex_node_state{state=\"serving\"}"), 0);
    EXPECT_EQ(node.admin({"nodes"}).second["nodes"][0]["state"], "draining");
    EXPECT_TRUE(bob2.event("move"));
    EXPECT_TRUE(anyone.event("move"));
    EXPECT_EQ(node.proc->wait(), 0);
}

// The node refuses to start with an admin port but no token, or a token too short to be one.
TEST(AdminCommands, TheAdminPortNeedsATokenFile) {
    qvtest::ServiceTestDir dir;
    std::ofstream(dir.file("short.token")) << "hunter2\n";
    struct Case {
        std::vector<std::string> extra;
        const char* says;
    } cases[] = {
        {{}, "--admin-port needs --admin-token"},
        {{"--admin-token", dir.file("short.token")}, "fewer than 32 characters"},
        {{"--admin-token", dir.file("missing.token")}, "cannot read the admin token file"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", QORVEX_SERVICES_BIN, "--data-dir", dir.path(),
                                         "--port", "0", "--admin-port", "0"};
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        qvtest::Subprocess p(argv);
        std::string out;
        for (std::string line; !(line = p.readLine(30000)).empty();) out += line + "\n";
        EXPECT_NE(p.wait(), 0) << c.says;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
    }
}

#endif

#ifdef QORVEX_SERVICES_BIN
// Idle sockets on the admin port take few of the node's descriptors (which are its players') and never
// keep a command out: the one that has waited longest for its request makes room.
TEST(AdminCommands, IdleSocketsHoldFewOfTheNodesDescriptors) {
    AdminNode node;
    ASSERT_TRUE(node.adminPort);
    const double before = node.metric("process_open_fds");
    asio::io_context io;
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<asio::ip::tcp::socket>(io));
        std::error_code ec;
        idle.back()->connect({asio::ip::make_address("127.0.0.1"), node.adminPort}, ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    // Accepted after the 40: once it is answered, the node has seen them all.
    EXPECT_EQ(node.admin({"get", "normal"}).second["value"], 18);
    EXPECT_LE(node.metric("process_open_fds"), before + 10) << "before the idle sockets: " << before;
}
#endif
