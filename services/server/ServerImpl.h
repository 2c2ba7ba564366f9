#pragma once
// The server's shared parts: what every loop and connection of qorvex-services reaches (the options, the
// limits' counts, the storage and the protocol) and the hand-over to the loop of a connection.
#include <asio.hpp>
#include <asio/ssl.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Debug.h"
#include "services/AdminServer.h"
#include "services/MetricsServer.h"
#include "services/RoomService.h"
#include "services/ServerMetrics.h"
#include "services/ServiceProtocol.h"
#include "services/ServiceServer.h"
#include "services/ServiceStorage.h"

namespace qv::services {

namespace net {
struct Loop;
struct Item;

inline void log(const std::string& line) { Debug::log("qorvex-services: " + line); }
}  // namespace net

struct ServiceServer::Impl {
    Options options;
    std::function<int64_t()> now;
    int maxConnections = 0;
    int descriptorLimit = 1024;
    std::unique_ptr<ServerMetrics> metrics;  // outlives the storage and the loops, which count into it
    std::unique_ptr<StorageThreads> storage;  // outlives the protocol, whose work it may still hold
    std::vector<std::unique_ptr<net::Loop>> loops;  // outlive the protocol, whose answers they may still get
    std::unique_ptr<ServiceProtocol> protocol;
    std::unique_ptr<ClusterLink> cluster;  // a node of several; goes before the protocol it serves
    std::optional<asio::ssl::context> tls;
    std::optional<asio::signal_set> signals;
    std::atomic<bool> stopping{false};
    std::atomic<bool> draining{false};
    std::atomic<int64_t> drainUntil{0};  // now() past which a drain stops waiting for the rooms
    std::unique_ptr<MetricsServer> metricsServer;  // goes first: it reads the rest
    std::unique_ptr<AdminServer> adminServer;      // stopped before it, in ~ServiceServer

    // Admission: connections per address and in all (taken on the accepting loop, given back anywhere).
    std::mutex admitMutex;
    std::unordered_map<std::string, int> perAddress;
    std::atomic<int> open{0};

    // Bytes held for all connections: unfinished frames and unwritten output, shared out in steps.
    std::atomic<int64_t> buffered{0};

    net::Loop& loopOf(uint64_t id) const;
    bool admit(const std::string& address);
    void release(const std::string& address);

    // Any thread: hand a frame, a relayed message, a route, a presence change, a close or work to the
    // loop of `conn`.
    void sendFrame(uint64_t conn, std::string frame);
    void relay(uint64_t peer, uint64_t room, std::string frame, int64_t at);
    // A relayed message from the sender's loop: written straight into the peer's output when the peer is
    // on the same loop, else made into its frame and handed over as relay() does.
    void relayMessage(uint64_t peer, uint64_t room, std::string_view senderId, bool reliable, std::string_view data, int64_t at);
    void route(uint64_t conn, const RoomService::Route& r);
    void presence(uint64_t conn, bool signedIn);
    void disconnect(uint64_t conn, std::string why);
    void post(uint64_t conn, std::function<void()> work);
    void hand(net::Loop& l, net::Item* it);

    void stopAll();
    void drain();
};

}  // namespace qv::services
