// The server's log: levels (a closed connection only at debug), JSON lines, and the request a line is about.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "engine/Debug.h"
#include "services/ServerWire.h"
#include "services/RunningServer.h"
#include "services/ServiceTestDir.h"
#include "support/StoreEngines.h"

namespace qv::services {
namespace {

using nlohmann::json;

// The log's settings as every other test expects them, whatever a test here changed.
struct LogSettings {
    ~LogSettings() {
        Debug::setLevel(LogLevel::Info);
        Debug::setJson(false);
        Debug::setLogFile("");
    }
};

bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

size_t closeLines() {
    size_t n = 0;
    for (const auto& l : Debug::recent())
        if (l.find("qorvex-services: connection ") == 0 && l.find(" closed: ") != std::string::npos) ++n;
    return n;
}

// A connection the server closes for a frame that is not a JSON object: logged at debug, not at info.
TEST(ServerLog, ClosedConnectionsAreLoggedAtDebugOnly) {
    LogSettings restore;
    qvtest::RunningServer node(ServiceServer::Options{});
    ASSERT_TRUE(node.server);
    asio::io_context io;
    Debug::clear();
    struct Case {
        LogLevel level;
        size_t linesAfter;
    } cases[] = {{LogLevel::Info, 0}, {LogLevel::Debug, 1}, {LogLevel::Warning, 1}};
    for (const auto& c : cases) {
        Debug::setLevel(c.level);
        qvtest::ServerWire wire(io, node.port());
        wire.send(json::array({1, 2}));
        ASSERT_TRUE(wire.closedByServer());
        // The server logs just before it lets go of the socket: the line is there once the close is seen.
        if (c.linesAfter > 0) {
            EXPECT_TRUE(eventually([&] { return closeLines() == c.linesAfter; }));
        }
        EXPECT_EQ(closeLines(), c.linesAfter) << int(c.level);
    }
    // Warning drops info lines too; the ring keeps only what passed.
    Debug::setLevel(LogLevel::Warning);
    Debug::log("an info line");
    Debug::logWarning("a warning line");
    const auto lines = Debug::recent();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "an info line"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "a warning line"), 1);
}

// JSON lines: one object a line with time, level and message, and the request where a line is about one,
// also from a storage thread that runs the request's work; the ring keeps the plain text.
TEST(ServerLog, JsonLinesNameTheLevelAndTheRequest) {
    LogSettings restore;
    qvtest::ServiceTestDir dir;
    const std::string file = dir.path() + "/log.jsonl";
    Debug::setLogFile(file);
    Debug::setJson(true);
    Debug::setLevel(LogLevel::Debug);
    Debug::clear();
    std::string error;
    auto storage = qvtest::openStorage(qvtest::StoreEngine::SQLite, dir.path() + "/services.db", error, {});
    ASSERT_TRUE(storage) << error;
    storage->start();
    {
        const Debug::RequestScope request("7/3");
        Debug::log("plain \"quoted\" line");
        storage->read([](ServiceCore&) { Debug::logWarning("from the storage thread"); });
        storage->flush();
    }
    Debug::logDebug("outside any request");
    Debug::setLogFile("");
    std::ifstream in(file);
    std::vector<json> got;
    for (std::string line; std::getline(in, line);) got.push_back(json::parse(line));
    struct Expect {
        const char* message;
        const char* level;
        const char* request;  // null: no request member
    } expects[] = {{"plain \"quoted\" line", "info", "7/3"},
                   {"from the storage thread", "warning", "7/3"},
                   {"outside any request", "debug", nullptr}};
    ASSERT_EQ(got.size(), std::size(expects));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].value("message", ""), expects[i].message);
        EXPECT_EQ(got[i].value("level", ""), expects[i].level);
        EXPECT_EQ(got[i].contains("request"), expects[i].request != nullptr) << got[i];
        if (expects[i].request) {
            EXPECT_EQ(got[i].value("request", ""), expects[i].request);
        }
        EXPECT_EQ(got[i].value("time", "").size(), std::string("2027-01-04T00:56:44.123Z").size()) << got[i];
    }
    const auto lines = Debug::recent();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "plain \"quoted\" line"), lines.end());
}

}  // namespace
}  // namespace qv::services
