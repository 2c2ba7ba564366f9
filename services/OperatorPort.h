#pragma once
// What the operators' ports (MetricsServer, AdminServer) share: listening, and accepting without ever
// spinning when descriptors run out.
#include <asio.hpp>

#include <functional>
#include <memory>
#include <string>

namespace qv::services {

// Opens `acceptor` on bind:port; false with `error` naming `what` could not listen where.
inline bool listenOn(asio::ip::tcp::acceptor& acceptor, const std::string& bind, uint16_t port, int backlog, const std::string& what,
                     std::string& error) {
    std::error_code ec;
    const auto address = asio::ip::make_address(bind, ec);
    if (ec) {
        error = "not an address: " + bind;
        return false;
    }
    const asio::ip::tcp::endpoint ep(address, port);
    acceptor.open(ep.protocol(), ec);
    if (!ec) acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(ep, ec);
    if (!ec) acceptor.listen(backlog, ec);
    if (ec) {
        error = "cannot listen for " + what + " on " + bind + ":" + std::to_string(port) + ": " + ec.message();
        return false;
    }
    return true;
}

// Hands every accepted connection to `serve` until the acceptor closes; out of descriptors, it tries again
// 100 ms later.
inline void acceptEach(asio::ip::tcp::acceptor& acceptor, std::function<void(asio::ip::tcp::socket)> serve) {
    acceptor.async_accept([&acceptor, serve = std::move(serve)](std::error_code ec, asio::ip::tcp::socket s) mutable {
        if (ec == asio::error::operation_aborted) return;
        if (!ec) serve(std::move(s));
        if (ec && (ec == asio::error::no_descriptors || ec.value() == ENFILE)) {
            auto t = std::make_shared<asio::steady_timer>(acceptor.get_executor(), std::chrono::milliseconds(100));
            t->async_wait([&acceptor, t, serve = std::move(serve)](std::error_code) mutable { acceptEach(acceptor, std::move(serve)); });
            return;
        }
        acceptEach(acceptor, std::move(serve));
    });
}

}  // namespace qv::services
