#include "services/MetricsServer.h"

#include <asio.hpp>

#include <list>
#include <thread>

#include "services/OperatorPort.h"

namespace qv::services {

using asio::ip::tcp;

namespace {

// Requests are one line and a few headers; anything longer is not a monitoring probe.
constexpr size_t kMaxRequestBytes = 8192;
constexpr int kMaxOpen = 32;
// A probe sends its request as soon as it connects: a connection that has not within this time is
// closed, and when every slot is taken, the one that has waited longest for its request makes room for a
// new one. So idle sockets can never keep a load balancer's health check out.
constexpr auto kRequestTime = std::chrono::seconds(1);
constexpr auto kTimeLimit = std::chrono::seconds(5);  // for the whole exchange
// /metrics answers being rendered or written at once; more are answered 503. Health answers are a few
// bytes written at once, so the slots left over are always enough for them.
constexpr int kMaxMetricsAtOnce = 4;

std::string response(int code, const std::string& reason, const std::string& type, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

// Two threads: one serves the sockets and answers /healthz and /readyz itself, the other renders /metrics
// and ticks the registry, so a slow render (many series, a gauge that takes its time) never holds up a
// health check.
struct MetricsServer::Impl {
    struct Conn {
        explicit Conn(tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}
        tcp::socket socket;
        asio::steady_timer timer;
        std::string in, out;
        bool closed = false;
        bool waiting = true;  // for its request: it may be closed to make room
        bool metrics = false;
        std::list<std::shared_ptr<Conn>>::iterator place;  // in `waiting`
    };
    using ConnPtr = std::shared_ptr<Conn>;

    asio::io_context io;    // sockets, health answers
    asio::io_context work;  // /metrics renders, ticks
    tcp::acceptor acceptor{io};
    asio::steady_timer ticker{work};
    MetricsRegistry* registry = nullptr;
    Readiness ready;
    // Only the sockets' thread touches these.
    std::list<ConnPtr> waiting;  // oldest first
    int open = 0;
    int metricsBusy = 0;
    std::thread thread, worker;

    static std::string target(const std::string& request) {
        const auto end = request.find(' ', 4);
        return request.compare(0, 4, "GET ") == 0 && end != std::string::npos ? request.substr(4, end - 4) : "";
    }

    std::string health(const std::string& target) {
        if (target == "/healthz") return response(200, "OK", "text/plain", "ok\n");
        if (target == "/readyz") {
            std::string why;
            if (!ready || ready(why)) return response(200, "OK", "text/plain", "ready\n");
            return response(503, "Service Unavailable", "text/plain", "not ready: " + why + "\n");
        }
        return response(404, "Not Found", "text/plain", "not found\n");
    }

    void serve(tcp::socket s) {
        auto c = std::make_shared<Conn>(std::move(s));
        ++open;
        c->place = waiting.insert(waiting.end(), c);
        c->timer.expires_after(kRequestTime);
        c->timer.async_wait([this, c](std::error_code ec) {
            if (!ec) finish(c);
        });
        asio::async_read_until(c->socket, asio::dynamic_buffer(c->in, kMaxRequestBytes), "\r\n\r\n",
                               [this, c](std::error_code ec, size_t) {
                                   if (c->closed) return;
                                   if (ec) return finish(c);
                                   waiting.erase(c->place);
                                   c->waiting = false;
                                   c->timer.expires_after(kTimeLimit);
                                   c->timer.async_wait([this, c](std::error_code waited) {
                                       if (!waited) finish(c);
                                   });
                                   answer(c);
                               });
    }

    void answer(const ConnPtr& c) {
        const std::string t = target(c->in);
        if (t != "/metrics") return send(c, health(t));
        if (metricsBusy >= kMaxMetricsAtOnce)
            return send(c, response(503, "Service Unavailable", "text/plain", "busy: try again\n"));
        ++metricsBusy;
        c->metrics = true;
        asio::post(work, [this, c] {
            std::string text = response(200, "OK", "text/plain; version=0.0.4", registry->render());
            asio::post(io, [this, c, text = std::move(text)]() mutable {
                if (c->closed) return;
                send(c, std::move(text));
            });
        });
    }

    void send(const ConnPtr& c, std::string text) {
        c->out = std::move(text);
        asio::async_write(c->socket, asio::buffer(c->out), [this, c](std::error_code, size_t) { finish(c); });
    }

    void finish(const ConnPtr& c) {
        if (c->closed) return;
        c->closed = true;
        if (c->waiting) waiting.erase(c->place);
        if (c->metrics) --metricsBusy;
        std::error_code ignored;
        c->timer.cancel();
        c->socket.shutdown(tcp::socket::shutdown_both, ignored);
        c->socket.close(ignored);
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
        acceptEach(acceptor, [this](tcp::socket s) {
            if (open >= kMaxOpen && !waiting.empty()) finish(ConnPtr(waiting.front()));
            std::error_code ignored;
            if (open >= kMaxOpen) s.close(ignored);
            else serve(std::move(s));
        });
    }
};

MetricsServer::MetricsServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MetricsServer::~MetricsServer() {
    impl_->io.stop();
    impl_->work.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
    if (impl_->worker.joinable()) impl_->worker.join();
}

std::unique_ptr<MetricsServer> MetricsServer::start(const Options& o, MetricsRegistry& registry, Readiness ready,
                                                    std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->registry = &registry;
    impl->ready = std::move(ready);
    if (!listenOn(impl->acceptor, o.bind, o.port, 64, "metrics", error)) return nullptr;
    impl->accept();
    impl->tick();
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] {
        auto guard = asio::make_work_guard(raw->io);
        raw->io.run();
    });
    impl->worker = std::thread([raw] {
        auto guard = asio::make_work_guard(raw->work);
        raw->work.run();
    });
    return std::unique_ptr<MetricsServer>(new MetricsServer(std::move(impl)));
}

uint16_t MetricsServer::port() const {
    std::error_code ec;
    auto ep = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

}  // namespace qv::services
