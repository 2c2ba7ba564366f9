// The server over real sockets: what a hostile or broken peer can do to it.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <thread>

#include "engine/Application.h"
#include "services/Base64.h"
#include "services/FrameReader.h"
#include "services/ServiceServer.h"
#include "services/ServerWire.h"
#include "services/ServiceTestDir.h"

using namespace qv::services;
using nlohmann::json;
using qvtest::ServerWire;

namespace {

// A server on a free port, served by its own thread.
struct Running {
    qvtest::ServiceTestDir dir;
    std::unique_ptr<ServiceServer> server;
    std::thread thread;
    explicit Running(ServiceServer::Options o) {
        o.port = 0;
        o.dataDir = dir.path();
        o.contentDir = qv::contentPath();
        std::string err;
        server = ServiceServer::start(o, err);
        EXPECT_TRUE(server) << err;
        if (server) thread = std::thread([this] { server->run(); });
    }
    ~Running() {
        if (!server) return;
        server->stop();
        thread.join();
    }
    uint16_t port() const { return server ? server->port() : 0; }
};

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
// walk. The closes must not pull the room out from under it; the server keeps serving.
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
        // Sign-up answers and the other events fit under each cap; the push named does not.
        ServiceServer::Options o;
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
        } else {
            EXPECT_TRUE(b.closedByServer());
        }
        // The server still answers newcomers.
        ServerWire c(io, run.port());
        EXPECT_EQ(c.call({{"op", "ping"}})["status"], "Ok");
    }
}
