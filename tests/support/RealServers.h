#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "support/TempDir.h"

namespace qvtest {

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
uint16_t freeLoopbackPort();

// True once something accepts TCP connections on 127.0.0.1:port, polling up to `timeoutMs`.
bool waitForPort(uint16_t port, int timeoutMs);

// A real PostgreSQL server of Debian's postgresql package, in a temporary cluster on a free loopback port,
// removed again with the object. PostgreSQL refuses to run as root, so under root (CI) the cluster belongs
// to the package's `postgres` user.
class PostgresServer {
public:
    // Null with `whyNot` set when the server programs are missing or the cluster does not come up.
    static std::unique_ptr<PostgresServer> start(std::string& whyNot);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    uint16_t port() const { return port_; }
    // postgresql://qorvex@127.0.0.1:PORT/qorvex
    std::string url() const;
    // Runs one SQL command through psql; false when it fails.
    bool psql(const std::string& sql, std::string* output = nullptr) const;
    // Stops the server (fast shutdown) and starts it again on the same port and data, for outage tests.
    void stop();
    bool restart();

private:
    PostgresServer() = default;
    bool launch();
    std::unique_ptr<TempDir> folder_;  // the cluster's data, its socket and log
    std::string bin_, dir_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

// A real nats-server on a free loopback port; with `tls`, it speaks only TLS with that certificate; with
// `config`, it also reads that configuration text (an `authorization` block, say).
class NatsServer {
public:
    struct Tls {
        std::string certFile, keyFile;  // PEM
    };
    static std::unique_ptr<NatsServer> start(std::string& whyNot, const Tls* tls = nullptr, const std::string& config = {});
    ~NatsServer();
    NatsServer(const NatsServer&) = delete;
    NatsServer& operator=(const NatsServer&) = delete;

    uint16_t port() const { return port_; }
    std::string url() const;  // nats://127.0.0.1:PORT, or tls://127.0.0.1:PORT
    void stop();
    bool restart();

private:
    NatsServer() = default;
    bool launch();
    std::unique_ptr<TempDir> folder_;  // the configuration file, when there is one
    std::string bin_, configDir_;
    std::optional<Tls> tls_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace qvtest
