#include "services/SupportServer.h"

#include <array>
#include <asio.hpp>
#include <csignal>

#include "services/SupportInbox.h"

// g++ 12 takes Asio's coroutine-frame allocator for a mismatched new/delete pair, a known false alarm.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace qv::services {

namespace {

using asio::ip::tcp;

// One connection; shared with its watchdog, whose handler may run after the session has ended.
struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)), watchdog(socket.get_executor()) {}
    tcp::socket socket;
    asio::steady_timer watchdog;
    bool timedOut = false;
};

// Cancels what the connection is waiting for once `limit` has passed.
void watch(const std::shared_ptr<Connection>& c, std::chrono::milliseconds limit) {
    c->watchdog.expires_after(limit);
    c->watchdog.async_wait([c](const asio::error_code& ec) {
        if (ec) return;
        c->timedOut = true;
        asio::error_code ignored;
        c->socket.cancel(ignored);
    });
}

}  // namespace

struct SupportServer::Impl {
    Impl(SupportInbox& in, Config c) : inbox(in), cfg(std::move(c)), acceptor(io), signals(io) {}
    asio::io_context io;
    SupportInbox& inbox;
    Config cfg;
    tcp::acceptor acceptor;
    asio::signal_set signals;
    std::shared_ptr<int> open = std::make_shared<int>(0);  // connections being served

    void log(const std::string& line) const {
        if (cfg.log) cfg.log(line);
    }

    asio::awaitable<void> serve(tcp::socket socket);
    asio::awaitable<void> listen();
};

asio::awaitable<void> SupportServer::Impl::serve(tcp::socket socket) {
    auto counter = open;
    ++*counter;
    struct Leave {
        std::shared_ptr<int> n;
        ~Leave() { --*n; }
    } leave{counter};

    asio::error_code ec;
    auto token = asio::redirect_error(asio::use_awaitable, ec);
    const std::string peer = [&] {
        auto ep = socket.remote_endpoint(ec);
        return ec ? std::string("unknown") : ep.address().to_string();
    }();
    auto c = std::make_shared<Connection>(std::move(socket));
    watch(c, cfg.readLimit);

    std::string received;
    std::array<char, 4096> chunk;
    size_t end = std::string::npos;
    while (end == std::string::npos && received.size() <= cfg.maxMessageBytes) {
        const size_t n = co_await c->socket.async_read_some(asio::buffer(chunk), token);
        if (ec) break;
        // The terminator may straddle two reads, so look a little before the new bytes.
        const size_t from = received.size() > SupportInbox::kTerminator.size() ? received.size() - SupportInbox::kTerminator.size() : 0;
        received.append(chunk.data(), n);
        const size_t at = SupportInbox::messageEnd(std::string_view(received).substr(from));
        if (at != std::string::npos) end = from + at;
    }

    std::string reply = "Failed";
    if (end != std::string::npos && end <= cfg.maxMessageBytes) {
        if (auto m = SupportInbox::parse(std::string_view(received).substr(0, end))) {
            m->peer = peer;
            if (const auto stored = inbox.store(*m)) {
                reply = "Success";
                log("message " + std::to_string(m->id) + " from " + peer + " stored");
            } else {
                log("message from " + peer + " " + stored.why());
            }
        } else {
            log("malformed message from " + peer);
        }
    } else if (c->timedOut) {
        log("no complete message from " + peer + " in time");
    } else if (ec) {
        log("connection from " + peer + " ended before its message did: " + ec.message());
    } else {
        log("message from " + peer + " over the size limit");
    }

    // A fresh limit for the answer: a peer that reads nothing must not hold the connection open.
    c->watchdog.cancel();
    c->timedOut = false;
    watch(c, cfg.readLimit);
    co_await asio::async_write(c->socket, asio::buffer(reply), token);
    c->watchdog.cancel();
    asio::error_code ignored;
    c->socket.shutdown(tcp::socket::shutdown_both, ignored);
    c->socket.close(ignored);
}

asio::awaitable<void> SupportServer::Impl::listen() {
    asio::error_code ec;
    auto token = asio::redirect_error(asio::use_awaitable, ec);
    asio::steady_timer pause(io);
    while (acceptor.is_open()) {
        tcp::socket socket = co_await acceptor.async_accept(token);
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        if (ec) {
            // Out of descriptors, say: wait a little rather than spin on the same error.
            log("accept failed: " + ec.message());
            pause.expires_after(std::chrono::milliseconds(100));
            co_await pause.async_wait(token);
            continue;
        }
        if (*open >= cfg.maxConnections) {
            log("too many connections; one refused");
            socket.close(ec);
            continue;
        }
        asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
}

SupportServer::SupportServer(SupportInbox& inbox, Config config)
    : impl_(std::make_unique<Impl>(inbox, std::move(config))) {}

SupportServer::~SupportServer() { impl_->io.stop(); }

bool SupportServer::start(std::string& error) {
    asio::error_code ec;
    const auto address = asio::ip::make_address(impl_->cfg.bind, ec);
    if (ec) {
        error = "not an IP address: " + impl_->cfg.bind;
        return false;
    }
    const tcp::endpoint ep(address, impl_->cfg.port);
    auto& a = impl_->acceptor;
    a.open(ep.protocol(), ec);
    if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) a.bind(ep, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + impl_->cfg.bind + ":" + std::to_string(impl_->cfg.port) + ": " + ec.message();
        asio::error_code ignored;
        a.close(ignored);
        return false;
    }
    if (impl_->cfg.stopOnSignals) {
        impl_->signals.add(SIGINT);
        impl_->signals.add(SIGTERM);
        impl_->signals.async_wait([this](const asio::error_code& e, int signal) {
            if (e) return;
            impl_->log("signal " + std::to_string(signal) + ": stopping");
            stop();
        });
    }
    asio::co_spawn(impl_->io, impl_->listen(), asio::detached);
    return true;
}

uint16_t SupportServer::port() const {
    asio::error_code ec;
    auto ep = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

void SupportServer::run() { impl_->io.run(); }

void SupportServer::stop() { impl_->io.stop(); }

}  // namespace qv::services
