#include "services/ServiceServer.h"

#include <sched.h>

#include <asio.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "services/DailySecret.h"
#include "services/MetricsServer.h"
#include "services/ServiceAdmin.h"
#include "services/RoomService.h"
#include "services/ServiceProtocol.h"
#include "services/ServiceStorage.h"
#include "services/ServerMetrics.h"
#include "services/server/Listen.h"
#include "services/server/Loop.h"
#include "services/server/ServerImpl.h"
#include "services/server/TlsConnection.h"

// The server assembled: its storage, protocol, loops, listening ports and TLS context, the cluster link
// and the operators' port. The parts are in services/server: the loops and the hand-over between them
// (Loop), one connection and its transports (Connection, TlsConnection, WebSocketConnection) and
// listening and accepting (Listen).
namespace qv::services {

using asio::ip::tcp;
using nlohmann::json;
using namespace net;

namespace {

int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

}  // namespace

ServiceServer::ServiceServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ServiceServer::~ServiceServer() {
    if (!impl_) return;
    impl_->adminServer.reset();  // it works on the rest
    impl_->metricsServer.reset();  // it reads the rest
    impl_->stopAll();
    for (auto& l : impl_->loops)
        if (l->thread.joinable()) l->thread.join();
    // The protocol goes first (finishing its store work, whose answers land in stopped loops), then the
    // loops with their connections, then the storage.
    impl_->cluster.reset();
    impl_->protocol.reset();
    impl_->signals.reset();
    impl_->loops.clear();
}

std::unique_ptr<ServiceServer> ServiceServer::start(const Options& o, std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->options = o;
    impl->now = o.clock ? o.clock : steadyMs;
    if (!o.tlsCert.empty() || !o.tlsKey.empty()) {
        if (o.tlsCert.empty() || o.tlsKey.empty()) {
            error = "TLS needs both a certificate and its private key";
            return nullptr;
        }
        if (!net::makeTlsContext(*impl, o.tlsCert, o.tlsKey, error)) return nullptr;
    }
    const rlim_t descriptors = raiseDescriptorLimit();
    impl->descriptorLimit = int(std::min<rlim_t>(descriptors, 1 << 30));
    const int room = descriptors > rlim_t(2 * kReservedDescriptors) ? int(std::min<rlim_t>(descriptors - kReservedDescriptors, 1 << 30)) : 16;
    // A cap set by hand may pass what the descriptors allow; accepting then backs off when they run out.
    impl->maxConnections = o.maxConnections > 0 ? o.maxConnections : room;

    std::error_code ec;
    if (!o.dataDir.empty()) std::filesystem::create_directories(o.dataDir, ec);
    const std::string path = (std::filesystem::path(o.dataDir.empty() ? "." : o.dataDir) / kDatabaseFile).string();
    impl->storage = o.openStorage ? o.openStorage(error) : StorageThreads::open(path, error, o.core);
    if (!impl->storage) return nullptr;
    if (!o.contentDir.empty() && !impl->storage->core().loadContent(o.contentDir, error)) return nullptr;
    const unsigned n = std::clamp(o.threads ? o.threads : usableCores(), 1u, kMaxLoops);
    impl->metrics = std::make_unique<ServerMetrics>(n);
    impl->storage->setMetrics(&impl->metrics->registry());
    impl->storage->start();

    for (unsigned i = 0; i < n; ++i) {
        impl->loops.push_back(std::make_unique<Loop>(*impl, i));
        if (!impl->loops.back()->open(error)) return nullptr;
    }

    Impl* raw = impl.get();
    impl->protocol = std::make_unique<ServiceProtocol>(*impl->storage, [raw](uint64_t id, const json& e) {
        if (ClusterLink::remote(id)) {  // a player of another node, in a room hosted here
            if (raw->cluster) raw->cluster->push(id, e);
            return;
        }
        raw->sendFrame(id, FrameReader::encode(e));
    });
    // The daily key: the operator's file (the same for every node of several), or one of this data folder
    // made on the first start.
    const bool ownKey = o.dailyKeyFile.empty();
    const std::string keyPath =
        ownKey ? (std::filesystem::path(o.dataDir.empty() ? "." : o.dataDir) / DailySecret::kFile).string() : o.dailyKeyFile;
    auto secret = DailySecret::load(keyPath, ownKey, error);
    if (!secret) return nullptr;
    impl->protocol->setDaily(std::make_shared<const DailySecret>(*secret));
    impl->protocol->setPost([raw](uint64_t id, std::function<void()> work) { raw->post(id, std::move(work)); });
    impl->protocol->setDisconnect([raw](uint64_t id) { raw->disconnect(id, "session ended"); });
    impl->protocol->rooms().setRouteHook([raw](uint64_t id, const RoomService::Route& r) { raw->route(id, r); });
    impl->protocol->rooms().setPresenceHook([raw](uint64_t id, bool on) { raw->presence(id, on); });
    if (o.joinCluster) {
        ClusterLink::Hooks hooks;
        // The cluster's room work runs on the first loop, in the order it was handed in.
        hooks.post = [raw](std::function<void()> work) { raw->post(0, std::move(work)); };
        hooks.push = [raw](uint64_t id, const json& e) { raw->sendFrame(id, FrameReader::encode(e)); };
        // Stamped as come from the bus (RelayPath::FromBus).
        hooks.relay = [raw](uint64_t id, uint64_t roomId, std::string frame) { raw->relay(id, roomId, std::move(frame), -steadyNanos()); };
        hooks.route = [raw](uint64_t id, const RoomService::Route& r) { raw->route(id, r); };
        for (auto& l : impl->loops) hooks.loops.push_back(&l->io);
        hooks.loopOf = [raw](uint64_t id) { return raw->loopOf(id).index; };
        impl->cluster = o.joinCluster(*impl->storage, *impl->protocol, std::move(hooks), error);
        if (!impl->cluster) return nullptr;
        impl->protocol->setCluster(impl->cluster.get());
    } else {
        impl->protocol->voidUnfinishedDuels();
    }

    const auto address = asio::ip::make_address(o.bind, ec);
    if (ec) {
        error = "not an address: " + o.bind;
        return nullptr;
    }
    if (!net::listen(*impl, tcp::endpoint(address, o.port), false, error)) return nullptr;
    if (o.wsPort >= 0 && !net::listen(*impl, tcp::endpoint(address, uint16_t(o.wsPort)), true, error)) return nullptr;
    Loop& first = *impl->loops.front();
    if (o.stopOnSignals) {
        impl->signals.emplace(first.io, SIGINT, SIGTERM, SIGUSR1);
        struct Waiter {
            Impl* raw;
            void operator()(std::error_code ec, int signal) const {
                if (ec) return;
                if (signal != SIGUSR1) return raw->stopAll();
                raw->drain();
                raw->signals->async_wait(*this);  // a SIGTERM still stops a draining node at once
            }
        };
        impl->signals->async_wait(Waiter{raw});
    }
    std::unique_ptr<ServiceServer> server(new ServiceServer(std::move(impl)));
    raw->metrics->publish(*server, raw->protocol->rooms());
    if (o.metricsPort >= 0) {
        MetricsServer::Options mo;
        mo.bind = o.metricsBind;
        mo.port = uint16_t(o.metricsPort);
        // Ready for players only while the store and the bus (for a node of several) answer.
        raw->metricsServer = MetricsServer::start(
            mo, raw->metrics->registry(),
            [raw](std::string& why) {
                if (raw->draining) {
                    why = "draining";
                    return false;
                }
                // Full before the descriptors run out, so that the balancer sends new players elsewhere
                // while this node can still serve the ones it has.
                if (const int64_t open = raw->open.load(); open * 100 >= int64_t(raw->maxConnections) * 95) {
                    why = "full: " + std::to_string(open) + " of " + std::to_string(raw->maxConnections) + " connections";
                    return false;
                }
                if (!raw->storage->reachable()) {
                    why = "the store is out of reach";
                    return false;
                }
                return !raw->cluster || raw->cluster->ready(&why);
            },
            error);
        if (!raw->metricsServer) return nullptr;
    }
    if (o.adminPort >= 0) {
        AdminServer::Options ao;
        ao.bind = o.adminBind;
        ao.port = uint16_t(o.adminPort);
        ao.tokenFile = o.adminTokenFile;
        ServiceServer* self = server.get();
        raw->adminServer = AdminServer::start(ao, [self](const json& request) { return adminCommand(*self, request); }, error);
        if (!raw->adminServer) return nullptr;
    }
    return server;
}

uint16_t ServiceServer::port() const {
    std::error_code ec;
    auto ep = impl_->loops.front()->acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

int ServiceServer::wsPort() const {
    if (impl_->options.wsPort < 0) return -1;
    std::error_code ec;
    auto ep = impl_->loops.front()->wsAcceptor.local_endpoint(ec);
    return ec ? -1 : ep.port();
}

unsigned ServiceServer::threads() const { return static_cast<unsigned>(impl_->loops.size()); }

bool ServiceServer::tls() const { return impl_->tls.has_value(); }

int ServiceServer::connections() const { return impl_->open.load(); }

void ServiceServer::run() {
    if (impl_->stopping) return;
    for (size_t i = 1; i < impl_->loops.size(); ++i) {
        Loop* l = impl_->loops[i].get();
        l->thread = std::thread([l] { l->run(); });
    }
    impl_->loops.front()->run();
    impl_->stopAll();
    for (auto& l : impl_->loops)
        if (l->thread.joinable()) l->thread.join();
}

ClusterLink* ServiceServer::cluster() const { return impl_->cluster.get(); }

StorageThreads& ServiceServer::storage() const { return *impl_->storage; }

MetricsRegistry& ServiceServer::metrics() const { return impl_->metrics->registry(); }

uint16_t ServiceServer::metricsPort() const { return impl_->metricsServer ? impl_->metricsServer->port() : 0; }

uint16_t ServiceServer::adminPort() const { return impl_->adminServer ? impl_->adminServer->port() : 0; }

ServiceProtocol& ServiceServer::protocol() const { return *impl_->protocol; }

void ServiceServer::stop() { impl_->stopAll(); }

void ServiceServer::drain() { impl_->drain(); }

bool ServiceServer::draining() const { return impl_->draining; }

}  // namespace qv::services
