#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "engine/Application.h"
#include "services/ServiceServer.h"
#include "services/ServiceTestDir.h"
#include "support/TestCertificate.h"

namespace qvtest {

// A real server on a free port with a fresh data folder, served by its own thread until the test ends.
struct RunningServer {
    ServiceTestDir dir;
    std::unique_ptr<qv::services::ServiceServer> server;
    std::thread thread;
    // In a data folder of its own, or in `dataDir` (a restart over an earlier server's files).
    explicit RunningServer(qv::services::ServiceServer::Options o = {}, const std::string& dataDir = {}) {
        o.port = 0;
        o.dataDir = dataDir.empty() ? dir.path() : dataDir;
        o.contentDir = qv::contentPath();
        std::string err;
        server = qv::services::ServiceServer::start(o, err);
        EXPECT_TRUE(server) << err;
        if (server) thread = std::thread([this] { server->run(); });
    }
    ~RunningServer() {
        if (!server) return;
        server->stop();
        thread.join();
    }
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;
    uint16_t port() const { return server ? server->port() : 0; }
    uint16_t wsPort() const { return server ? uint16_t(server->wsPort()) : 0; }
};

// A self-signed certificate for 127.0.0.1 in a folder of its own, for servers that speak TLS.
struct TestTls {
    ServiceTestDir dir;
    std::string error;
    bool made = false;
    TestTls() { made = writeSelfSignedCertificate(dir.file("s.pem"), dir.file("s.key"), {"localhost"}, {"127.0.0.1"}, error); }
    void use(qv::services::ServiceServer::Options& o) const {
        o.tlsCert = dir.file("s.pem");
        o.tlsKey = dir.file("s.key");
    }
};

}  // namespace qvtest
