#include "services/MetricsServer.h"

#include <asio.hpp>

#include <atomic>
#include <thread>

namespace qv::services {

using asio::ip::tcp;

namespace {

// Requests are one line and a few headers; anything longer is not a monitoring probe.
constexpr size_t kMaxRequestBytes = 8192;
constexpr int kMaxOpen = 32;
constexpr auto kTimeLimit = std::chrono::seconds(5);

std::string response(int code, const std::string& reason, const std::string& type, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

struct MetricsServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    MetricsRegistry* registry = nullptr;
    asio::steady_timer ticker{io};
    Readiness ready;
    std::atomic<int> open{0};
    std::thread thread;

    std::string answer(const std::string& request) {
        const auto end = request.find(' ', 4);
        const std::string target = request.compare(0, 4, "GET ") == 0 && end != std::string::npos ? request.substr(4, end - 4) : "";
        if (target == "/metrics") return response(200, "OK", "text/plain; version=0.0.4", registry->render());
        if (target == "/healthz") return response(200, "OK", "text/plain", "ok\n");
        if (target == "/readyz") {
            std::string why;
            if (!ready || ready(why)) return response(200, "OK", "text/plain", "ready\n");
            return response(503, "Service Unavailable", "text/plain", "not ready: " + why + "\n");
        }
        return response(404, "Not Found", "text/plain", "not found\n");
    }

    void serve(std::shared_ptr<tcp::socket> socket) {
        auto buf = std::make_shared<std::string>();
        auto timer = std::make_shared<asio::steady_timer>(io, kTimeLimit);
        timer->async_wait([socket](std::error_code ec) {
            if (!ec) socket->close(ec);
        });
        asio::async_read_until(*socket, asio::dynamic_buffer(*buf, kMaxRequestBytes), "\r\n\r\n",
                               [this, socket, buf, timer](std::error_code ec, size_t) {
                                   if (ec) {
                                       done(socket, timer);
                                       return;
                                   }
                                   auto out = std::make_shared<std::string>(answer(*buf));
                                   asio::async_write(*socket, asio::buffer(*out), [this, socket, out, timer](std::error_code, size_t) {
                                       done(socket, timer);
                                   });
                               });
    }

    void done(const std::shared_ptr<tcp::socket>& socket, const std::shared_ptr<asio::steady_timer>& timer) {
        std::error_code ignored;
        timer->cancel();
        socket->shutdown(tcp::socket::shutdown_both, ignored);
        socket->close(ignored);
        --open;
    }

    void tick() {
        registry->tick(double(steadyNanos()) / 1e9);
        ticker.expires_after(std::chrono::seconds(1));
        ticker.async_wait([this](std::error_code ec) {
            if (!ec) tick();
        });
    }

    void accept() {
        acceptor.async_accept([this](std::error_code ec, tcp::socket s) {
            if (ec == asio::error::operation_aborted) return;
            if (!ec) {
                if (open.load() >= kMaxOpen) {
                    s.close(ec);
                } else {
                    ++open;
                    serve(std::make_shared<tcp::socket>(std::move(s)));
                }
            }
            if (ec && (ec == asio::error::no_descriptors || ec.value() == ENFILE)) {
                // Out of descriptors: try again shortly instead of spinning.
                auto t = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(100));
                t->async_wait([this, t](std::error_code) { accept(); });
                return;
            }
            accept();
        });
    }
};

MetricsServer::MetricsServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MetricsServer::~MetricsServer() {
    impl_->io.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::unique_ptr<MetricsServer> MetricsServer::start(const Options& o, MetricsRegistry& registry, Readiness ready,
                                                    std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->registry = &registry;
    impl->ready = std::move(ready);
    std::error_code ec;
    const auto address = asio::ip::make_address(o.bind, ec);
    if (ec) {
        error = "not an address: " + o.bind;
        return nullptr;
    }
    tcp::endpoint ep(address, o.port);
    impl->acceptor.open(ep.protocol(), ec);
    if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(ep, ec);
    if (!ec) impl->acceptor.listen(64, ec);
    if (ec) {
        error = "cannot listen for metrics on " + o.bind + ":" + std::to_string(o.port) + ": " + ec.message();
        return nullptr;
    }
    impl->accept();
    impl->tick();
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] {
        auto guard = asio::make_work_guard(raw->io);
        raw->io.run();
    });
    return std::unique_ptr<MetricsServer>(new MetricsServer(std::move(impl)));
}

uint16_t MetricsServer::port() const {
    std::error_code ec;
    auto ep = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

}  // namespace qv::services
