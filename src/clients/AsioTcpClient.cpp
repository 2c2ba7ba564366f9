/*
 * Sends one request over TCP and brings back one reply without blocking the game. exchange()
 * starts the worker thread on first use and spawns a coroutine on it, which looks up the host,
 * connects, writes and reads once, each stage under a time limit. The result then crosses back to
 * the main loop, where the caller's callback runs. A Job carries the sockets, timer and request of
 * a single exchange and is kept alive by the coroutine and its timer handlers.
 */
#include "clients/AsioTcpClient.h"

#include <asio.hpp>
#include <optional>
#include <thread>
#include <utility>

#include "clients/MainLoopDispatcher.h"

namespace qv {

namespace {

using asio::ip::tcp;

// One exchange in flight. The watchdog closes the socket (or cancels the look-up) when the current step
// outlives its limit; the step number keeps a late timer from cutting into the next step.
struct Job {
    explicit Job(asio::io_context& io) : resolver(io), socket(io), watchdog(io) {}
    tcp::resolver resolver;
    tcp::socket socket;
    asio::steady_timer watchdog;
    int step = 0;
    bool expired = false;
    TcpRequest request;
    TcpClient::Done done;
};

// Starts the limit for the next step and forgets an earlier expiry. Job fields need no lock
// because the coroutine and the timer handler both run on the one worker thread.
void arm(const std::shared_ptr<Job>& j, std::chrono::milliseconds limit) {
    const int step = ++j->step;
    j->expired = false;
    j->watchdog.expires_after(limit);
    j->watchdog.async_wait([j, step](const asio::error_code& ec) {
        // Cancelling cannot recall a handler already queued, so the number decides. The look-up is
        // armed as step 1 and disarmed as 2, connect as 3 and 4: a late connect timer holding 3
        // finds 4 and does nothing.
        if (ec || j->step != step) return;
        j->expired = true;
        asio::error_code ignored;
        j->resolver.cancel();
        j->socket.close(ignored);
    });
}

void disarm(const std::shared_ptr<Job>& j) {
    ++j->step;
    j->watchdog.cancel();
}

// A step cut off by the watchdog ends with an abort error; the flag turns that into "timed out".
std::string describe(const std::shared_ptr<Job>& j, const asio::error_code& ec) {
    return j->expired ? std::string("timed out") : ec.message();
}

asio::awaitable<void> run(std::shared_ptr<Job> j) {
    asio::error_code ec;
    // Errors land in ec instead of being thrown, so it must be tested after each await.
    auto token = asio::redirect_error(asio::use_awaitable, ec);
    TcpResult r;
    auto fail = [&](TcpResult::Failure f) {
        r.failure = f;
        r.error = describe(j, ec);
    };
    const TcpLimits& limits = j->request.limits;

    arm(j, limits.lookup);
    auto found = co_await j->resolver.async_resolve(tcp::v4(), j->request.host, std::to_string(j->request.port),
                                                    tcp::resolver::numeric_service, token);
    disarm(j);
    if (ec || found.empty()) {
        // A look-up may succeed with no address; it gets an error of its own so the message is not
        // one of success.
        if (!ec) ec = asio::error::host_not_found;
        fail(TcpResult::Failure::Lookup);
    } else {
        arm(j, limits.connect);
        // Only the first IPv4 address found is tried.
        co_await j->socket.async_connect(found.begin()->endpoint(), token);
        disarm(j);
        if (ec) {
            fail(TcpResult::Failure::Connect);
        } else {
            // One limit covers both the write and the read.
            arm(j, limits.reply);
            co_await asio::async_write(j->socket, asio::buffer(j->request.bytes), token);
            if (ec) {
                fail(TcpResult::Failure::Send);
            } else {
                std::string buf(j->request.maxReply, '\0');
                // A single read: the reply is whatever arrives first, at most maxReply bytes.
                const size_t n = co_await j->socket.async_read_some(asio::buffer(buf), token);
                // A peer that closes without a word has answered nothing, which is not a failed exchange.
                if (ec && ec != asio::error::eof) fail(TcpResult::Failure::Receive);
                else r.reply = buf.substr(0, n);
            }
            disarm(j);
        }
    }
    asio::error_code ignored;
    j->socket.shutdown(tcp::socket::shutdown_both, ignored);
    j->socket.close(ignored);
    // The answer goes to the main loop, which runs it in its next frame.
    MainLoopDispatcher::postFromAnyThread([d = std::move(j->done), r = std::move(r)] { d(r); });
}

}  // namespace

struct AsioTcpClient::Impl {
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
    std::thread worker;

    void start() {
        if (worker.joinable()) return;
        // The work guard keeps io.run() from returning while no exchange is pending.
        guard.emplace(io.get_executor());
        worker = std::thread([this] { io.run(); });
    }
};

AsioTcpClient::AsioTcpClient() : impl_(std::make_unique<Impl>()) {}

AsioTcpClient::~AsioTcpClient() {
    // The thread must be joined before impl_ is destroyed, since it runs on the io_context inside.
    // Exchanges still under way are abandoned and their callbacks never run.
    impl_->guard.reset();
    impl_->io.stop();
    if (impl_->worker.joinable()) impl_->worker.join();
}

void AsioTcpClient::exchange(TcpRequest request, Done done) {
    // Without a callback nothing is sent at all.
    if (!done) return;
    MainLoopDispatcher::ensure();
    impl_->start();
    auto job = std::make_shared<Job>(impl_->io);
    job->request = std::move(request);
    job->done = std::move(done);
    asio::co_spawn(impl_->io, run(job), asio::detached);
}

void installTcpClient() {
    if (!TcpClient::instance()) TcpClient::setInstance(std::make_shared<AsioTcpClient>());
}

}  // namespace qv
