#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/Metrics.h"

namespace qv::services {

class RoomService;
class ServiceServer;

// The ways a relayed message goes through a node; each has its own count and latency
// (docs/services.md, Metrics): both players here; from a player here to the bus, for a peer on another
// node; from the bus to a player here.
enum class RelayPath : uint8_t { Local, ToBus, FromBus };
inline constexpr int kRelayPaths = 3;

// The limits a connection is closed, or refused, at.
enum class LimitHit : uint8_t { SignInTime, IdleTime, FrameBytes, QueuedBytes, BufferedBytes, Connections, PerAddress, Descriptors, WaitingRequests };
inline constexpr int kLimitHits = 9;

// What one event loop counts. Only the loop's own thread writes it, so counting a relayed message costs
// no locked instruction and no cache line shared with another loop; the metrics thread adds the loops up
// when it renders.
struct alignas(64) LoopMetrics {
    std::array<LatencyHistogram, kRelayPaths> relay;  // their counts are the messages relayed
    std::atomic<int64_t> signedIn{0};                 // signed-in connections of this loop

    void relayed(RelayPath path, int64_t nanos, uint32_t messages = 1) { relay[size_t(path)].recordAlone(nanos, messages); }
    void signedInChanged(int delta) {
        signedIn.store(signedIn.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
    }
};

// The server's metrics, counted whether or not anyone asks for them (the cost is the same either way),
// and the registry that renders them with the storage's and the cluster's.
class ServerMetrics {
public:
    explicit ServerMetrics(unsigned loops);
    ServerMetrics(const ServerMetrics&) = delete;
    ServerMetrics& operator=(const ServerMetrics&) = delete;

    MetricsRegistry& registry() { return registry_; }
    LoopMetrics& loop(unsigned i) { return *loops_[i]; }

    // Any thread. An answer the server sends: a status other than Ok is counted under its name.
    void answered(const nlohmann::json& answer);
    void hit(LimitHit limit, uint64_t n = 1) { limits_[size_t(limit)]->add(n); }

    // The gauges read from the server and its rooms, once both exist.
    void publish(const ServiceServer& server, const RoomService& rooms);

    // The node state the metrics report (qorvex_node_state): serving until a drain says otherwise.
    void setDraining(bool on) { draining_.store(on, std::memory_order_relaxed); }

    static const char* name(RelayPath path);
    static const char* name(LimitHit limit);

private:
    MetricsRegistry registry_;
    std::vector<std::unique_ptr<LoopMetrics>> loops_;
    std::array<Counter*, kLimitHits> limits_{};
    std::vector<std::pair<std::string, Counter*>> statuses_;  // every status the protocol answers but Ok
    std::atomic<bool> draining_{false};
};

}  // namespace qv::services
