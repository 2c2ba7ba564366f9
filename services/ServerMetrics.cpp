#include "services/ServerMetrics.h"

#include "services/BuildCommit.h"  // made by the build (deploy/BuildCommit.cmake)
#include "services/ClusterLink.h"
#include "services/ProcessMetrics.h"
#include "services/RoomService.h"
#include "services/ServiceProtocol.h"
#include "services/ServiceServer.h"
#include "services/ServiceStatus.h"
#include "services/ServiceStorage.h"

namespace qv::services {

namespace {
constexpr const char* kRefusals = "qorvex_refusals_total";
constexpr const char* kRefusalsHelp = "Answers whose status is not Ok, by status";
}  // namespace

const char* ServerMetrics::name(RelayPath path) {
    switch (path) {
        case RelayPath::Local: return "local";
        case RelayPath::ToBus: return "to_bus";
        case RelayPath::FromBus: return "from_bus";
    }
    return "";
}

const char* ServerMetrics::name(LimitHit limit) {
    switch (limit) {
        case LimitHit::SignInTime: return "sign_in_time";
        case LimitHit::IdleTime: return "idle_time";
        case LimitHit::FrameBytes: return "frame_bytes";
        case LimitHit::QueuedBytes: return "queued_bytes";
        case LimitHit::BufferedBytes: return "buffered_bytes";
        case LimitHit::Connections: return "connections";
        case LimitHit::PerAddress: return "per_address";
        case LimitHit::Descriptors: return "descriptors";
        case LimitHit::WaitingRequests: return "waiting_requests";
    }
    return "";
}

ServerMetrics::ServerMetrics(unsigned loops) {
    publishProcessMetrics(registry_, QORVEX_VERSION, QORVEX_COMMIT);
    for (const bool draining : {false, true})
        registry_.gauge("qorvex_node_state", "1 for the state the node is in: serving, or draining (taking no new players)",
                        {{"state", draining ? "draining" : "serving"}},
                        [this, draining] { return draining_.load(std::memory_order_relaxed) == draining ? 1.0 : 0.0; });
    for (unsigned i = 0; i < loops; ++i) loops_.push_back(std::make_unique<LoopMetrics>());
    for (int p = 0; p < kRelayPaths; ++p) {
        const MetricsRegistry::Labels labels = {{"path", name(RelayPath(p))}};
        registry_.counter("qorvex_relayed_messages_total", "Relayed duel messages handed on, by path", labels, [this, p] {
            uint64_t n = 0;
            for (const auto& l : loops_) n += l->relay[p].count();
            return n;
        });
        registry_.latency("qorvex_relay_latency_seconds",
                          "From a relayed message's arrival on this node to its hand-off to the peer's socket write or to the bus, by path",
                          labels, [this, p](LatencySnapshot& s) {
                              for (const auto& l : loops_) s.add(l->relay[p]);
                          });
    }
    registry_.rate("qorvex_relayed_messages_per_second", "Relayed duel messages handed on per second, all paths, over the last 5 s", [this] {
        uint64_t n = 0;
        for (const auto& l : loops_)
            for (const auto& h : l->relay) n += h.count();
        return n;
    });
    registry_.counter("qorvex_heavy_reads_total",
                      "Reads of connections whose last read was heavy (a batch of messages, a save), put after the loop's lighter work",
                      {}, [this] {
                          uint64_t n = 0;
                          for (const auto& l : loops_) n += l->heavyReads.load(std::memory_order_relaxed);
                          return n;
                      });
    registry_.gauge("qorvex_signed_in_players", "Connections of this node signed in to an account", [this] {
        int64_t n = 0;
        for (const auto& l : loops_) n += l->signedIn.load(std::memory_order_relaxed);
        return double(n);
    });
    for (int l = 0; l < kLimitHits; ++l)
        limits_[l] = &registry_.counter("qorvex_connections_closed_total", "Connections closed or refused at a limit, by limit",
                                        {{"limit", name(LimitHit(l))}});
    // Every status the protocol answers, so that each series is there (at 0) before its first refusal.
    std::vector<std::string> statuses;
    for (Status s = Status::NotFound; s <= Status::NotYourTurn; s = Status(int(s) + 1)) statuses.emplace_back(toString(s));
    statuses.emplace_back(ServiceProtocol::kNotSignedIn);
    statuses.emplace_back("Unknown");
    for (auto& s : statuses) statuses_.emplace_back(s, &registry_.counter(kRefusals, kRefusalsHelp, {{"status", s}}));
}

void ServerMetrics::answered(const nlohmann::json& answer) {
    auto it = answer.find("status");
    if (it == answer.end() || !it->is_string()) return;
    const auto& status = it->get_ref<const std::string&>();
    if (status == "Ok") return;
    for (auto& [name, counter] : statuses_)
        if (name == status) return counter->add();
    registry_.counter(kRefusals, kRefusalsHelp, {{"status", status}}).add();  // a status added later
}

void ServerMetrics::publish(const ServiceServer& server, const RoomService& rooms) {
    const ServiceServer* srv = &server;
    const RoomService* r = &rooms;
    registry_.gauge("qorvex_connections", "Connections open now", [srv] { return double(srv->connections()); });
    registry_.gauge("qorvex_rooms", "Rooms this node holds, waiting for a partner or connected", {{"state", "waiting"}},
                    [r] { return double(r->counts().waiting); });
    registry_.gauge("qorvex_rooms", "Rooms this node holds, waiting for a partner or connected", {{"state", "connected"}},
                    [r] { return double(r->counts().connected); });
    StorageThreads* storage = &server.storage();
    registry_.gauge("qorvex_storage_queue_depth", "Store work handed in and not yet finished", [storage] { return double(storage->pending()); });
    registry_.gauge("qorvex_store_reachable", "1 while the store answers", [storage] { return storage->reachable() ? 1.0 : 0.0; });
    if (storage->engine() == Database::Engine::PostgreSQL)
        registry_.counter("qorvex_postgres_reconnects_total", "Times a connection to PostgreSQL was opened again after it broke", {},
                          [storage] { return storage->reconnects(); });
    if (ClusterLink* cluster = server.cluster()) cluster->publish(registry_);
}

}  // namespace qv::services
