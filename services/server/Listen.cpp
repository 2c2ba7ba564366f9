#include "services/server/Listen.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "services/ServerMetrics.h"
#include "services/ServiceLimits.h"
#include "services/ServiceProtocol.h"
#include "services/server/Connection.h"
#include "services/server/Loop.h"
#include "services/server/TlsConnection.h"
#include "services/server/WebSocketConnection.h"

namespace qv::services {

namespace net {

namespace {

// Connections accepted per turn of the accepting loop before others get their turn.
constexpr int kAcceptBurst = 256;
// How long accepting rests when the process is out of descriptors.
constexpr std::chrono::milliseconds kAcceptPause{100};
// Descriptors always left free: when a new connection's descriptor comes this close to the limit, the
// server treats it as running out, so that the database and the log can still open files.
constexpr int kDescriptorHeadroom = 16;

bool outOfDescriptors(const std::error_code& ec) {
    return ec == asio::error::no_descriptors || ec.value() == ENFILE || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory;
}

}  // namespace

rlim_t raiseDescriptorLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 1024;
    if (r.rlim_cur < r.rlim_max) {
        rlimit want = r;
        want.rlim_cur = r.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &want) == 0) r = want;
    }
    return r.rlim_cur;
}

void Loop::armAccept(bool ws) {
    acceptorOf(ws).async_wait(tcp::acceptor::wait_read, [this, ws](std::error_code ec) {
        if (!ec) acceptReady(ws);
    });
}

void Loop::acceptReady(bool ws) {
    tcp::acceptor& from = acceptorOf(ws);
    for (int i = 0; i < kAcceptBurst; ++i) {
        std::error_code ec;
        tcp::socket s(io);
        from.accept(s, ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) break;
        if (outOfDescriptors(ec)) return shed(ws, ec.message());
        if (ec) continue;  // the peer gave up meanwhile, and the like
        if (s.native_handle() >= server.descriptorLimit - kDescriptorHeadroom) {
            // Descriptors are handed out lowest first: all below this one are taken.
            s.close(ec);
            server.metrics->hit(LimitHit::Descriptors);
            return shed(ws, "descriptors nearly all in use");
        }
        admit(std::move(s), ws);
    }
    armAccept(ws);
}

void Loop::shed(bool ws, const std::string& why) {
    int refused = 0;
    for (; refused < kAcceptBurst; ++refused) {
        if (spare >= 0) ::close(spare);
        const int fd = ::accept4(acceptorOf(ws).native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) ::close(fd);
        spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
    }
    server.metrics->hit(LimitHit::Descriptors, uint64_t(refused));
    log("out of descriptors (" + why + "): " + std::to_string(refused) +
        " connection(s) refused; accepting again in " + std::to_string(kAcceptPause.count()) + " ms");
    auto& pause = ws ? wsAcceptPause : acceptPause;
    pause.expires_after(kAcceptPause);
    pause.async_wait([this, ws](std::error_code e) {
        if (!e) armAccept(ws);
    });
}

void Loop::admit(tcp::socket s, bool ws) {
    std::error_code ec;
    const auto peer = s.remote_endpoint(ec);
    std::string address = ec ? std::string() : addressKey(peer.address().to_string(), server.options.ipv6Prefix);
    // A full total takes no TLS newcomer: its state is counted from the accept (kTlsStateBytes).
    if (server.tls && server.buffered.load(std::memory_order_relaxed) + bufferedDelta > int64_t(server.options.maxBufferedBytes)) {
        server.metrics->hit(LimitHit::BufferedBytes);
        log("connection from " + address + " refused: the server's buffers are full");
        s.close(ec);
        return;
    }
    if (!server.admit(address)) {
        s.close(ec);
        return;
    }
    s.set_option(tcp::no_delay(true), ec);
    int fd = -1;  // plain TCP leaves Asio's reactor for the loop's own epoll set (PlainConnection)
    if (!ws && !server.tls) {
        fd = s.release(ec);
        if (ec) {
            s.close(ec);
            server.release(address);
            return;
        }
    }
    const uint64_t id = (nextSeq++ << kLoopBits) | index;
    server.protocol->opened(id, address);
    std::shared_ptr<Connection> c;
    if (ws && server.tls) c = std::make_shared<WsConnection<true>>(*this, id, std::move(address), std::move(s), *server.tls);
    else if (ws) c = std::make_shared<WsConnection<false>>(*this, id, std::move(address), std::move(s));
    else if (server.tls) c = std::make_shared<TlsConnection>(*this, id, std::move(address), std::move(s), *server.tls);
    else c = std::make_shared<PlainConnection>(*this, id, std::move(address), fd);
    conns.emplace(id, c);
    c->start();  // on this loop at once: the first request has often arrived with the connection
}

bool listen(ServiceServer::Impl& impl, tcp::endpoint ep, bool ws, std::string& error) {
    const std::string where = ep.address().to_string() + ":" + std::to_string(ep.port());
    std::error_code ec;
    if (ep.port() != 0) {
        tcp::acceptor probe(impl.loops.front()->io);
        probe.open(ep.protocol(), ec);
        if (!ec) probe.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) probe.bind(ep, ec);
        if (ec) {
            error = "cannot listen on " + where + ": " + ec.message();
            return false;
        }
    }
    for (auto& l : impl.loops) {
        auto& a = l->acceptorOf(ws);
        a.open(ep.protocol(), ec);
        if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) a.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true), ec);
        if (!ec) a.bind(ep, ec);
        if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) a.non_blocking(true, ec);
        if (ec) {
            error = "cannot listen on " + where + ": " + ec.message();
            return false;
        }
        ep = a.local_endpoint(ec);  // a port picked for the first is the port of all
        if (l->spare < 0) l->spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        l->armAccept(ws);
    }
    return true;
}

}  // namespace net

using namespace net;

bool ServiceServer::Impl::admit(const std::string& address) {
    std::lock_guard lock(admitMutex);
    if (open.load() >= maxConnections) {
        metrics->hit(LimitHit::Connections);
        log("connection from " + address + " refused: " + std::to_string(maxConnections) + " connections open");
        return false;
    }
    int& n = perAddress[address];
    if (options.maxPerAddress > 0 && n >= options.maxPerAddress) {
        metrics->hit(LimitHit::PerAddress);
        log("connection from " + address + " refused: " + std::to_string(n) + " open from there");
        return false;
    }
    ++n;
    ++open;
    return true;
}

void ServiceServer::Impl::release(const std::string& address) {
    std::lock_guard lock(admitMutex);
    auto it = perAddress.find(address);
    if (it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
    --open;
}
}  // namespace qv::services
