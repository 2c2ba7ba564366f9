// The support server's connection hygiene: idle connections cannot keep honest senders out.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "services/ServiceTestDir.h"
#include "services/SupportInbox.h"
#include "services/SupportServer.h"

using namespace qv::services;
using namespace std::chrono_literals;

namespace {

const std::string kGood = "<T>Bug report<T><B>It froze<B><E>ann@example.com<E><EOF>";

int connectTo(uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// What the server says on `s` before it closes, waiting at most `ms`; "<open>" when it stays open.
std::string reply(int s, int ms = 3000) {
    std::string out;
    for (;;) {
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return "<open>";
        char buf[256];
        const ssize_t n = ::recv(s, buf, sizeof buf, 0);
        if (n <= 0) return out;
        out.append(buf, size_t(n));
    }
}

std::string send(uint16_t port, const std::string& bytes) {
    const int s = connectTo(port);
    if (s < 0) return "<refused>";
    ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string r = reply(s);
    ::close(s);
    return r;
}

struct Support : ::testing::Test {
    qvtest::ServiceTestDir dir;
    std::unique_ptr<SupportInbox> inbox;
    std::unique_ptr<SupportServer> server;
    std::thread serving;

    void start(SupportServer::Config cfg) {
        std::string error;
        SupportInbox::Limits limits;
        limits.perAddress = {};  // every test sender is 127.0.0.1
        inbox = SupportInbox::open(dir.file("support.db"), error, systemClock(), limits);
        ASSERT_TRUE(inbox) << error;
        cfg.port = 0;
        server = std::make_unique<SupportServer>(*inbox, cfg);
        ASSERT_TRUE(server->start(error)) << error;
        serving = std::thread([this] { server->run(); });
    }
    void TearDown() override {
        if (server) server->stop();
        if (serving.joinable()) serving.join();
    }
};

}  // namespace

// Every place taken by a silent connection: a sender still gets in at once, in the place of the one silent
// longest; the rest stay until their own limits.
TEST_F(Support, SilentConnectionsGiveWayToASender) {
    SupportServer::Config cfg;
    cfg.maxConnections = 3;
    cfg.maxPerAddress = 0;
    cfg.readLimit = 20s;
    cfg.idleLimit = 20s;  // longer than the test: only giving way lets the sender in
    start(cfg);
    std::vector<int> idle;
    for (int i = 0; i < 3; ++i) idle.push_back(connectTo(server->port()));
    std::this_thread::sleep_for(50ms);  // all three taken in before the sender comes
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(send(server->port(), kGood), "Success");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_EQ(reply(idle[0], 2000), "Failed");  // the oldest silent one gave way
    EXPECT_EQ(reply(idle[1], 100), "<open>");
    for (int s : idle) ::close(s);
}

// A connection silent past the idle limit is closed long before its read limit; one address holds only a
// few connections at once.
TEST_F(Support, IdleConnectionsAreClosedAndOneAddressHoldsFew) {
    SupportServer::Config cfg;
    cfg.maxPerAddress = 2;
    cfg.readLimit = 20s;
    cfg.idleLimit = 200ms;
    start(cfg);
    const int a = connectTo(server->port()), b = connectTo(server->port());
    ::send(a, "<T>half", 7, MSG_NOSIGNAL);
    const int c = connectTo(server->port());  // a third from 127.0.0.1: refused
    EXPECT_EQ(reply(c, 2000), "");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(reply(a, 5000), "Failed");
    EXPECT_EQ(reply(b, 5000), "Failed");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    for (int s : {a, b, c}) ::close(s);
    EXPECT_EQ(send(server->port(), kGood), "Success");
}
