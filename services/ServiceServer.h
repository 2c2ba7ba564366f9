#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "services/ServiceCore.h"

namespace qv::services {

// The qorvex-services server: the protocol of ServiceProtocol over TCP, one frame (FrameReader) per
// request, answer or event. Database work runs on storage threads of its own (ServiceStorage.h). A
// connection that sends a malformed or oversized frame, or stops reading while its answers pile up, is
// closed; a closed connection leaves its room.
class ServiceServer {
public:
    static constexpr size_t kMaxQueuedBytes = 16u << 20;
    struct Options {
        std::string bind = "127.0.0.1";
        uint16_t port = 49172;     // 0: any free port (see port())
        std::string dataDir;       // services.db lives here
        std::string contentDir;    // achievement and leaderboard definitions
        ServiceCore::Options core;
        bool stopOnSignals = false;  // SIGINT and SIGTERM end run() (the server program)
        // Unwritten output a connection may hold before it is dropped as not reading.
        size_t maxQueuedBytes = kMaxQueuedBytes;
    };
    static constexpr const char* kDatabaseFile = "services.db";

    // Opens the database and starts listening; null with `error` set when either fails.
    static std::unique_ptr<ServiceServer> start(const Options& options, std::string& error);
    ~ServiceServer();

    uint16_t port() const;
    // Serves until stop(); call from one thread.
    void run();
    // Safe from any thread: run() returns soon after.
    void stop();

    struct Impl;

private:
    explicit ServiceServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv::services
