/*
 * Serves operators' commands over a TCP port and holds the client that sends them. Once started,
 * one thread runs the event loop, so the connection list and the count need no lock. A connection
 * moves from serve to read until one frame is complete, then through the token check and the
 * handler to answer, and finish closes it; a timer or a newcomer can cut that path short. The
 * client call is blocking and uses its own event loop and none of the server's state.
 */
#include "services/AdminServer.h"

#include <sodium.h>

#include <asio.hpp>

#include <fstream>
#include <list>
#include <thread>

#include "engine/Debug.h"
#include "services/FrameReader.h"
#include "services/OperatorPort.h"
#include "services/Sha256.h"

namespace qv::services {

using asio::ip::tcp;
using nlohmann::json;

namespace {

// An admin request is a command and a few words.
constexpr uint32_t kMaxRequestBytes = 64 * 1024;
// For a whole exchange, the command's own work included: one slow client holds the port no longer.
constexpr auto kTimeLimit = std::chrono::seconds(30);
constexpr int kMaxOpen = 8;

// Text of nothing but blanks gives an empty string. Otherwise both ends are found: " ab\r\n" has
// its first kept character at 1 and its last at 2, so 2 - 1 + 1 = 2 characters remain.
std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

struct AdminServer::Impl {
    struct Conn {
        explicit Conn(tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}
        tcp::socket socket;
        asio::steady_timer timer;
        FrameReader reader{kMaxRequestBytes};
        std::array<char, 4096> buf{};
        std::string out;
        bool closed = false;
        bool waiting = true;  // for its request: it may be closed to make room
        // Its own node in `waiting`, valid only while the flag above is true. List iterators
        // survive other insertions and erasures, so leaving the queue needs no search.
        std::list<std::shared_ptr<Conn>>::iterator place;
    };
    using ConnPtr = std::shared_ptr<Conn>;

    // Declared first and so destroyed last: the acceptor and the queued sockets need their
    // io_context until they are gone.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    Handler handler;
    Sha256::Digest tokenHash{};
    std::thread thread;
    // The node's descriptors are its players': connections that hold the port open are few, and the one
    // that has waited longest for its request makes room for a new one.
    std::list<ConnPtr> waiting;  // oldest first
    // Connections not yet finished, those in `waiting` and those being answered alike.
    int open = 0;

    // A request that is not a JSON object has no "token" to find and is refused here, so the code
    // after this check can rely on an object. Comparing digests gives both sides the same length
    // whatever was sent.
    bool authorised(const json& request) const {
        auto it = request.find("token");
        if (it == request.end() || !it->is_string()) return false;
        const auto given = Sha256::hash(it->get_ref<const std::string&>());
        return sameBytes({reinterpret_cast<const char*>(given.data()), given.size()},
                         {reinterpret_cast<const char*>(tokenHash.data()), tokenHash.size()});
    }

    void serve(tcp::socket s) {
        // The pointer is copied because finish erases the list node that front() refers to. With 8
        // open and 3 waiting, the oldest goes, 7 remain and the newcomer is the eighth; with none
        // waiting, the newcomer is closed below.
        if (open >= kMaxOpen && !waiting.empty()) finish(ConnPtr(waiting.front()));
        if (open >= kMaxOpen) {
            std::error_code ignored;
            s.close(ignored);
            return;
        }
        auto c = std::make_shared<Conn>(std::move(s));
        ++open;
        c->place = waiting.insert(waiting.end(), c);
        c->timer.expires_after(kTimeLimit);
        // The handler's copy of `c` keeps the connection alive until the timer fires or finish
        // cancels it.
        c->timer.async_wait([this, c](std::error_code ec) {
            if (!ec) finish(c);
        });
        read(c);
    }

    void read(const ConnPtr& c) {
        c->socket.async_read_some(asio::buffer(c->buf), [this, c](std::error_code ec, size_t n) {
            // A read may have completed before finish ran, with its handler still queued. Going on
            // would erase a list node that is already gone.
            if (c->closed) return;
            if (ec) return finish(c);
            c->reader.feed(c->buf.data(), n);
            if (c->reader.failed()) return answer(c, {{"status", "Invalid"}, {"error", c->reader.error()}});
            auto request = c->reader.next();
            // The frame is still incomplete: the reader keeps what it has and the next read adds
            // to it.
            if (!request) return read(c);
            // From here a newcomer can no longer displace this connection, and finish must not
            // erase `place` again.
            waiting.erase(c->place);
            c->waiting = false;
            if (!authorised(*request)) {
                std::error_code ignored;
                const auto peer = c->socket.remote_endpoint(ignored);
                Debug::logWarning("qorvex-services: admin: a command with a wrong token, from " + peer.address().to_string());
                return answer(c, {{"status", "NotSignedIn"}, {"error", "the admin token does not match"}});
            }
            request->erase("token");
            json out;
            // The handler runs on the event loop, so other connections and the timers wait until
            // it returns. An exception that left this callback would leave io.run() too and end
            // the process.
            try {
                out = handler(*request);
            } catch (const std::exception& e) {
                out = {{"status", "Invalid"}, {"error", e.what()}};
            }
            answer(c, std::move(out));
        });
    }

    void answer(const ConnPtr& c, const json& out) {
        // The text is stored in the connection because async_write only refers to it, and it must
        // last until the write completes.
        c->out = FrameReader::encode(out);
        asio::async_write(c->socket, asio::buffer(c->out), [this, c](std::error_code, size_t) { finish(c); });
    }

    void finish(const ConnPtr& c) {
        // The timer, a read error, a completed write and a newcomer can each lead here; only the
        // first call counts, so `open` drops once per connection.
        if (c->closed) return;
        c->closed = true;
        if (c->waiting) waiting.erase(c->place);
        std::error_code ignored;
        c->timer.cancel();
        c->socket.shutdown(tcp::socket::shutdown_both, ignored);
        c->socket.close(ignored);
        --open;
    }

    void accept() {
        acceptEach(acceptor, [this](tcp::socket s) { serve(std::move(s)); });
    }
};

AdminServer::AdminServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AdminServer::~AdminServer() {
    // stop() may be called from another thread and makes run() return; the join then ensures that
    // no handler is using Impl when it is destroyed.
    impl_->io.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::optional<std::string> AdminServer::readToken(const std::string& path, std::string& error) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        error = "cannot read the admin token file " + path;
        return std::nullopt;
    }
    std::string token = trimmed(line);
    sodium_memzero(line.data(), line.size());
    if (token.size() < kMinTokenChars) {
        sodium_memzero(token.data(), token.size());
        error = "the admin token file " + path + " holds fewer than " + std::to_string(kMinTokenChars) +
                " characters on its first line (make one with: openssl rand -hex 32)";
        return std::nullopt;
    }
    return token;
}

std::unique_ptr<AdminServer> AdminServer::start(const Options& o, Handler handler, std::string& error) {
    auto token = readToken(o.tokenFile, error);
    if (!token) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->handler = std::move(handler);
    impl->tokenHash = Sha256::hash(*token);
    sodium_memzero(token->data(), token->size());
    if (!listenOn(impl->acceptor, o.bind, o.port, 16, "admin commands", error)) return nullptr;
    // Accepting is set up before the thread exists, so the handler, the hash and the acceptor are
    // in place before any callback runs.
    impl->accept();
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] {
        // Keeps run() from returning when no operation is pending.
        auto guard = asio::make_work_guard(raw->io);
        raw->io.run();
    });
    return std::unique_ptr<AdminServer>(new AdminServer(std::move(impl)));
}

uint16_t AdminServer::port() const {
    std::error_code ec;
    auto ep = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

std::optional<json> AdminServer::call(const std::string& host, uint16_t port, const std::string& token, json request,
                                      std::string& error) {
    asio::io_context io;
    tcp::socket socket(io);
    std::error_code ec;
    tcp::resolver resolver(io);
    const auto endpoints = resolver.resolve(host, std::to_string(port), ec);
    if (!ec) asio::connect(socket, endpoints, ec);
    if (ec) {
        error = "cannot reach the admin port " + host + ":" + std::to_string(port) + ": " + ec.message();
        return std::nullopt;
    }
    request["token"] = token;
    std::string frame = FrameReader::encode(request);
    request.erase("token");
    asio::write(socket, asio::buffer(frame), ec);
    sodium_memzero(frame.data(), frame.size());
    FrameReader reader;
    std::array<char, 4096> buf{};
    // A failed write skips the loop. Buffered bytes are tried before each read, since an answer
    // may arrive in several pieces; a close by the server sets `ec` and ends the wait.
    while (!ec) {
        if (auto answer = reader.next()) return answer;
        if (reader.failed()) break;
        const size_t n = socket.read_some(asio::buffer(buf), ec);
        reader.feed(buf.data(), n);
    }
    error = "no answer from the admin port " + host + ":" + std::to_string(port) + (ec ? ": " + ec.message() : "");
    return std::nullopt;
}

}  // namespace qv::services
