#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "services/ClusterLink.h"
#include "services/FrameReader.h"
#include "services/ServiceCore.h"
#include "services/ServiceStorage.h"

namespace qv::services {

class MetricsRegistry;
class ServiceProtocol;

// The qorvex-services server: the protocol of ServiceProtocol over TCP or TLS, and over WebSocket (ws or
// wss, WebSocket.h) on a port of its own, one frame (FrameReader) per request, answer or event. One event loop per core serves the connections, each loop accepting its
// own on the shared port;
// database work runs on storage threads of its own (ServiceStorage.h), and answers and room events are
// handed to the loop of the connection they are for, from whatever thread made them. Relayed duel
// messages go from the sender's loop to the peer's without a lock (RelayFrame.h).
//
// Every resource has a limit: connections in all and per address, the time to sign in and the time a
// signed-in connection may stay silent, the bytes of one unfinished frame, the requests of one connection
// waiting for their answers, the unwritten output of one connection and the bytes held for all of them. A connection past a limit is closed; nobody else is
// touched. A closed connection leaves its room. Out of descriptors, the server refuses the newest
// connections and pauses accepting for a moment instead of spinning.
class ServiceServer {
public:
    static constexpr size_t kMaxQueuedBytes = 16u << 20;
    static constexpr const char* kDatabaseFile = "services.db";

    struct Options {
        std::string bind = "127.0.0.1";
        uint16_t port = 49172;     // 0: any free port (see port())
        std::string dataDir;       // services.db lives here
        std::string contentDir;    // achievement and leaderboard definitions
        // The key of the daily challenge (DailySecret): this file, which must exist; empty: daily.key in
        // dataDir, made on the first start. Every node of several needs the same key.
        std::string dailyKeyFile;
        ServiceCore::Options core;
        bool stopOnSignals = false;  // SIGINT and SIGTERM end run(), SIGUSR1 drains (the server program)
        // How long a drain waits for the rooms to finish before run() returns anyway.
        std::chrono::milliseconds drainTime{60000};
        unsigned threads = 0;        // event loops; 0: one per core this process may run on

        // TLS: both files in PEM (a certificate chain and its private key); empty: plain TCP. With a
        // WebSocket port, that port serves wss with the same certificate.
        std::string tlsCert, tlsKey;
        // The same protocol over WebSocket for browsers: each binary message one frame; -1: none, 0: any
        // free port (see wsPort()).
        int wsPort = -1;

        // Limits.
        int maxConnections = 0;    // 0: as many as the descriptor limit leaves room for
        int maxPerAddress = 64;    // connections from one address; 0: no cap
        // An IPv6 peer counts as its first this many bits for every per-address limit (addressKey()).
        int ipv6Prefix = 64;
        std::chrono::milliseconds signInTime{10000};  // to sign in after connecting
        std::chrono::milliseconds idleTime{120000};   // a signed-in connection may send nothing this long
        uint32_t maxFrameBytes = FrameReader::kMaxFrame;  // one frame, and so one unfinished frame
        // Unwritten output a connection may hold before it is dropped as not reading.
        size_t maxQueuedBytes = kMaxQueuedBytes;
        // Unfinished frames, requests waiting for their answers, unwritten output and TLS state of all
        // connections together; past it, the connections holding the most are dropped as they grow and
        // new TLS ones are refused.
        size_t maxBufferedBytes = size_t(256) << 20;

        // Milliseconds of a steady clock for the time limits (tests pass their own), and how often the
        // loops look at them.
        std::function<int64_t()> clock;
        std::chrono::milliseconds sweepEvery{1000};

        // The operators' HTTP port (MetricsServer.h): /metrics, /healthz, /readyz. -1: none; 0: any free
        // port (see metricsPort()).
        int metricsPort = -1;
        std::string metricsBind = "127.0.0.1";
        // The operators' command port (AdminServer.h, ServiceAdmin.h): -1: none; 0: any free port (see
        // adminPort()). It needs the token file, whose first line every command must carry.
        int adminPort = -1;
        std::string adminBind = "127.0.0.1";
        std::string adminTokenFile;

        // One node of several (set by the server program from services/cluster): the storage to use
        // instead of services.db, and the link to the other nodes, made once the protocol exists.
        std::function<std::unique_ptr<StorageThreads>(std::string& error)> openStorage;
        std::function<std::unique_ptr<ClusterLink>(StorageThreads&, ServiceProtocol&, ClusterLink::Hooks, std::string& error)>
            joinCluster;
    };

    // Opens the database and starts listening; null with `error` set when either fails. Raises the
    // process's soft descriptor limit to its hard limit.
    static std::unique_ptr<ServiceServer> start(const Options& options, std::string& error);
    ~ServiceServer();

    uint16_t port() const;
    int wsPort() const;  // -1 when not listening for WebSocket
    unsigned threads() const;
    bool tls() const;
    // Connections open now (all loops).
    int connections() const;
    // Serves until stop(): runs one loop on the calling thread and the others on threads of their own.
    void run();
    // Safe from any thread, also before run(): run() returns soon after.
    void stop();
    // Safe from any thread (SIGUSR1 does it in the server program, an operator's tool may call it): the
    // node stops taking players. /readyz answers 503 from now on, rooms can no longer be opened or joined
    // here, every player not in a room gets {"event":"move"} (its client resumes on another node) and its
    // connection closes a moment later, as does each player's once its room ends. run() returns when no
    // connection is left, or after drainTime.
    void drain();
    bool draining() const;
    // The node's link to the others (null when alone) and its storage, for the operators' metrics.
    ClusterLink* cluster() const;
    StorageThreads& storage() const;
    // What /metrics shows (docs/services.md), also without a metrics port; the port it is served on (0:
    // none).
    MetricsRegistry& metrics() const;
    uint16_t metricsPort() const;
    uint16_t adminPort() const;  // 0: none
    // The requests' side, for the operators' commands (ServiceAdmin).
    ServiceProtocol& protocol() const;

    struct Impl;

private:
    explicit ServiceServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv::services
