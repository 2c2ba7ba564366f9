// qorvex-load against a real qorvex-services for a moment in each mode: the load tool still speaks the
// server's protocol (sign-up, sign-in, rooms, relayed messages, saves) and its figures count something.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Subprocess.h"
#include "support/TempDir.h"

#if defined(QORVEX_SERVICES_BIN) && defined(QORVEX_LOAD_BIN)

namespace {

namespace fs = std::filesystem;
using qvtest::Subprocess;


using qvtest::portOf;

struct LoadRun {
    int status;
    std::string output;
};

LoadRun load(std::vector<std::string> args) {
    args.insert(args.begin(), QORVEX_LOAD_BIN);
    Subprocess p(args);
    LoadRun r;
    // Reads until readLine returns an empty string and only then waits for the exit status, so the
    // child's output is drained while it runs.
    for (std::string line = p.readLine(30000); !line.empty(); line = p.readLine(30000)) r.output += line + "\n";
    r.status = p.wait();
    return r;
}

}  // namespace

TEST(LoadTool, EveryModeRunsBrieflyAgainstTheRealServer) {
    qvtest::TempDir dir("load-smoke");
    // All the load comes from one address, as in a load test.
    Subprocess server(
        {QORVEX_SERVICES_BIN, "--data-dir", dir.path(), "--port", "0", "--ws-port", "0", "--quiet", "--no-rate-limits", "--max-per-address", "0"});
    const std::string port = portOf(server.readLine());
    ASSERT_FALSE(port.empty());
    const std::string wsPort = portOf(server.readLine());
    ASSERT_FALSE(wsPort.empty());
    Subprocess echo({QORVEX_LOAD_BIN, "echo-server", "--port", "0", "--threads", "1", "--lifetime", "60"});
    const std::string echoPort = portOf(echo.readLine());
    ASSERT_FALSE(echoPort.empty());

    const std::vector<std::string> common = {"--port", port, "--threads", "2", "--accounts-file", dir.path() + "/accounts"};
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> expected;  // lines that must be in the output
    };
    const std::vector<Case> cases = {
        {{"relay", "--rooms", "3", "--duration", "0.3", "--warmup", "0.1", "--echo-port", echoPort},
         {"  relay  ", "  echo baseline  ", "relay / echo msgs/s:"}},
        {{"relay", "--rooms", "3", "--rate", "50", "--duration", "0.3", "--warmup", "0"}, {"  relay  "}},
        {{"hold", "--connections", "8", "--hold", "0.2"}, {"alive after 0.2 s: 8 of 8"}},
        {{"signin", "--accounts", "4", "--concurrency", "2", "--duration", "0.3", "--relay-rooms", "2"},
         {"  sign-in idle  ", "  sign-in busy  ", "  relay beside  "}},
        {{"match", "--pairs", "2", "--duration", "0.3"}, {"  quick match  "}},
        {{"saves", "--savers", "3", "--rooms", "2", "--duration", "0.3", "--warmup", "0"}, {"  relay alone  ", "  saves  "}},
        // Last: its accounts stay in their duels for the grace time.
        {{"duel", "--rooms", "2", "--rate", "20", "--duration", "0.3", "--warmup", "0"}, {"  relay  ", "  refereed guess  "}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 1, common.begin(), common.end());
        const LoadRun r = load(args);
        EXPECT_EQ(r.status, 0) << c.args[0] << ":\n" << r.output;
        for (const auto& e : c.expected) EXPECT_NE(r.output.find(e), std::string::npos) << c.args[0] << ": no \"" << e << "\" in\n" << r.output;
    }
    // The relay over the WebSocket port.
    const LoadRun r = load({"relay", "--websocket", "--port", wsPort, "--threads", "2", "--rooms", "3", "--duration", "0.3", "--warmup", "0.1"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("  relay  "), std::string::npos) << r.output;
}

#else

// Keeps the same test name, so a build without the two programs reports a skipped test rather than
// none.
TEST(LoadTool, EveryModeRunsBrieflyAgainstTheRealServer) { GTEST_SKIP() << "qorvex-load or qorvex-services is not built"; }

#endif
