#include "EchoServer.h"

#include <csignal>
#include <cstring>
#include <iostream>

#include "Net.h"

namespace qv::load {

namespace {

// Sends every whole frame back as it came: the least a framed server can do per message, so that the
// game server's relay can be compared with it on the same cores.
class EchoSession : public std::enable_shared_from_this<EchoSession> {
public:
    explicit EchoSession(tcp::socket s) : sock_(std::move(s)) {}
    void start() { read(); }

private:
    void read() {
        if (have_ == in_.size()) in_.resize(in_.size() * 2);
        sock_.async_read_some(asio::buffer(in_.data() + have_, in_.size() - have_),
                              [this, self = shared_from_this()](std::error_code ec, size_t n) {
                                  if (ec) return close();
                                  have_ += n;
                                  if (!frames()) return close();
                                  flush();
                                  read();
                              });
    }

    // Moves the whole frames read so far to the output; false for a frame over the limit.
    bool frames() {
        size_t at = 0;
        while (have_ - at >= 4) {
            const auto* p = reinterpret_cast<const unsigned char*>(in_.data() + at);
            const uint32_t len = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
            if (len > kMaxFrame) return false;
            if (have_ - at - 4 < len) {
                if (4 + len > in_.size()) in_.resize(4 + len);
                break;
            }
            out_.append(in_.data() + at, 4 + len);
            at += 4 + len;
        }
        if (at > 0) {
            std::memmove(in_.data(), in_.data() + at, have_ - at);
            have_ -= at;
        }
        return out_.size() <= kMaxQueued;
    }

    void flush() {
        if (writing_ || out_.empty()) return;
        writing_ = true;
        sending_.swap(out_);
        asio::async_write(sock_, asio::buffer(sending_), [this, self = shared_from_this()](std::error_code ec, size_t) {
            writing_ = false;
            sending_.clear();
            if (ec) return close();
            flush();
        });
    }

    void close() {
        std::error_code ignored;
        sock_.close(ignored);
    }

    static constexpr size_t kMaxQueued = 16u << 20;
    tcp::socket sock_;
    std::vector<char> in_ = std::vector<char>(4096);
    size_t have_ = 0;
    std::string out_, sending_;
    bool writing_ = false;
};

}  // namespace

int runEchoServer(const EchoServerOptions& o) {
    std::error_code ec;
    const auto address = asio::ip::make_address(o.bind, ec);
    if (ec || !address.is_loopback()) {
        std::cerr << "qorvex-load: the echo server listens on a loopback address only\n";
        return 2;
    }
    // The loops' threads inherit the blocked signals, so only sigtimedwait below takes them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    Loops loops(o.threads);
    tcp::acceptor acceptor(loops.io(0));
    const tcp::endpoint ep(address, o.port);
    acceptor.open(ep.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(ep, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        std::cerr << "qorvex-load: cannot listen on " << o.bind << ":" << o.port << ": " << ec.message() << "\n";
        return 1;
    }
    // Accepted sockets go to the loops in turn, as a server with one loop per core spreads them.
    int next = 0;
    std::function<void()> accept = [&] {
        const int target = next++ % loops.size();
        acceptor.async_accept(loops.io(target), [&](std::error_code e, tcp::socket s) {
            if (e == asio::error::operation_aborted) return;
            if (!e) {
                std::error_code ignored;
                s.set_option(tcp::no_delay(true), ignored);
                std::make_shared<EchoSession>(std::move(s))->start();
            } else if (e == asio::error::no_descriptors) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));  // back off instead of spinning
            }
            accept();
        });
    };
    loops.call(0, accept);
    std::cout << "qorvex-load echo-server listening on " << o.bind << ":" << acceptor.local_endpoint().port() << " with "
              << o.threads << " threads" << std::endl;

    // Stops on SIGINT/SIGTERM, or by itself after its lifetime so that a forgotten one does not linger.
    timespec limit{o.lifetimeSeconds, 0};
    const int sig = sigtimedwait(&set, nullptr, &limit);
    loops.call(0, [&] { acceptor.close(ec); });
    loops.stop();
    std::cout << "qorvex-load echo-server stopped" << (sig < 0 ? " (lifetime over)" : "") << std::endl;
    return 0;
}

}  // namespace qv::load
