#include "clients/ServiceConnection.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <deque>
#include <map>
#include <thread>
#include <vector>

#include "clients/RequestCore.h"
#include "services/FrameReader.h"

namespace qv {

using asio::ip::tcp;
using nlohmann::json;

// Everything below runs on the network thread, except the constructor and the posts into `io`. The
// requests, their answers, time limits and the servers' order are the core's; this is the socket.
struct ServiceConnection::Impl : RequestCore::Transport, std::enable_shared_from_this<Impl> {
    using TlsStream = asio::ssl::stream<tcp::socket>;
    std::string host;
    uint16_t port = 0;
    Security security;
    std::optional<asio::ssl::context> tlsContext;
    std::string tlsProblem;  // why TLS cannot be set up (an unreadable authority file)
    std::optional<RequestCore> core;

    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;

    // The link: a plain socket, or a TLS stream over one. Handlers hold on to theirs, so a stream closed
    // and replaced lives until its cancelled operations have finished with it.
    std::shared_ptr<tcp::socket> socket;
    std::shared_ptr<TlsStream> tls;
    std::unique_ptr<tcp::resolver> resolver;
    uint64_t generation = 0;  // bumps on every close, so handlers of an older socket do nothing
    services::FrameReader reader;
    std::array<char, 16384> buf{};
    std::deque<std::string> out;  // frames waiting to be written
    bool writing = false;
    bool isOpen = false;
    std::map<int, std::unique_ptr<asio::steady_timer>> timers;
    int nextTimer = 1;

    std::string where() const { return host + ":" + std::to_string(port); }
    tcp::socket& lowest() { return tls ? tls->next_layer() : *socket; }

    // Each name tries every address it resolves to. A server that cannot be found or reached is passed
    // over; one whose certificate is not trusted is not (the others will not do better, and the player
    // must hear why).
    void connect(const std::string& h, uint16_t p) override {
        host = h;
        port = p;
        if (security.tls && !tlsContext) return core->refused(tlsProblem, true);
        const uint64_t gen = generation;
        resolver = std::make_unique<tcp::resolver>(io);
        resolver->async_resolve(host, std::to_string(port), [this, gen, self = shared_from_this()](
                                                                 std::error_code resolved, tcp::resolver::results_type found) {
            if (gen != generation) return;
            if (resolved) return core->ended("cannot find " + host + ": " + resolved.message());
            if (security.tls) {
                tls = std::make_shared<TlsStream>(io, *tlsContext);
                socket.reset();
            } else {
                socket = std::make_shared<tcp::socket>(io);
                tls.reset();
            }
            asio::async_connect(lowest(), found, [this, gen, self, keep = tls, keepPlain = socket](std::error_code ec, const tcp::endpoint&) {
                if (gen != generation) return;
                if (ec) return core->ended("cannot reach " + where() + ": " + ec.message());
                std::error_code ignored;
                lowest().set_option(tcp::no_delay(true), ignored);
                if (!tls) return opened();
                if (!verifyAs(host)) return core->refused("cannot check the certificate of " + where(), true);
                tls->async_handshake(asio::ssl::stream_base::client, [this, gen, self, keep](std::error_code shaken) {
                    if (gen != generation) return;
                    if (!shaken) return opened();
                    const long verdict = SSL_get_verify_result(keep->native_handle());
                    if (verdict != X509_V_OK)
                        return core->refused("the certificate of the game service at " + where() + " is not trusted: " +
                                                 X509_verify_cert_error_string(verdict),
                                             true);
                    core->refused("no TLS with " + where() + ": " + shaken.message(), false);
                });
            });
        });
    }

    // The certificate must be signed by a trusted authority and name this host (or IP address); the
    // name also goes out for servers that hold several certificates.
    bool verifyAs(const std::string& name) {
        SSL* ssl = tls->native_handle();
        tls->set_verify_mode(asio::ssl::verify_peer);
        std::error_code ec;
        asio::ip::make_address(name, ec);
        if (!ec) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str()) == 1;
        return SSL_set_tlsext_host_name(ssl, name.c_str()) == 1 && SSL_set1_host(ssl, name.c_str()) == 1;
    }

    void opened() {
        isOpen = true;
        reader = services::FrameReader();
        read();
        core->opened();
    }

    void read() {
        const uint64_t gen = generation;
        auto done = [this, gen, self = shared_from_this(), keep = tls, keepPlain = socket](std::error_code ec, size_t n) {
            if (gen != generation) return;
            if (ec) return core->ended("connection to the game service lost: " + ec.message());
            reader.feed(buf.data(), n);
            while (auto m = reader.next()) {
                core->received(std::move(*m));
                if (gen != generation) return;  // the message closed the link
            }
            if (reader.failed()) return core->ended("bad data from the game service: " + reader.error());
            read();
        };
        if (tls) tls->async_read_some(asio::buffer(buf), std::move(done));
        else socket->async_read_some(asio::buffer(buf), std::move(done));
    }

    void write(std::string frame) override {
        out.push_back(std::move(frame));
        flush();
    }

    void flush() {
        if (writing || out.empty() || !isOpen) return;
        writing = true;
        const uint64_t gen = generation;
        auto done = [this, gen, self = shared_from_this(), keep = tls, keepPlain = socket](std::error_code ec, size_t) {
            if (gen != generation) return;
            writing = false;
            if (ec) return core->ended("cannot write to the game service: " + ec.message());
            out.pop_front();
            flush();
        };
        if (tls) asio::async_write(*tls, asio::buffer(out.front()), std::move(done));
        else asio::async_write(*socket, asio::buffer(out.front()), std::move(done));
    }

    int startTimer(std::chrono::milliseconds delay, std::function<void()> fire) override {
        const int id = nextTimer++;
        auto& t = timers[id] = std::make_unique<asio::steady_timer>(io, delay);
        t->async_wait([this, id, self = shared_from_this(), fire = std::move(fire)](std::error_code ec) {
            // A timer cancelled after it had fired still comes here without an error: it is no longer listed.
            if (ec || !timers.erase(id)) return;
            fire();
        });
        return id;
    }
    void cancelTimer(int id) override {
        auto it = timers.find(id);
        if (it == timers.end()) return;
        it->second->cancel();
        timers.erase(it);
    }

    void close() override {
        ++generation;
        std::error_code ignored;
        if (socket || tls) {
            lowest().shutdown(tcp::socket::shutdown_both, ignored);
            lowest().close(ignored);
        }
        if (resolver) resolver->cancel();
        // The socket stays allocated until its cancelled handlers have run; they see the new generation.
        out.clear();
        writing = false;
        isOpen = false;
    }
};

ServiceConnection::ServiceConnection(std::vector<std::pair<std::string, uint16_t>> servers, std::chrono::milliseconds timeLimit,
                                     Sink sink, OnEvent onEvent, std::chrono::milliseconds heartbeat, Security security)
    : impl_(std::make_shared<Impl>()) {
    impl_->security = std::move(security);
    if (impl_->security.tls) {
        auto& ctx = impl_->tlsContext.emplace(asio::ssl::context::tls_client);
        SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION);
        std::error_code ec;
        if (impl_->security.caFile.empty()) ctx.set_default_verify_paths(ec);
        else ctx.load_verify_file(impl_->security.caFile, ec);
        if (ec) {
            impl_->tlsProblem = impl_->security.caFile.empty()
                                    ? "cannot read the system's certificate authorities: " + ec.message()
                                    : "cannot read the certificate authority " + impl_->security.caFile + ": " + ec.message();
            impl_->tlsContext.reset();
        }
    }
    impl_->core.emplace(*impl_, RequestCore::Options{std::move(servers), timeLimit, heartbeat, std::move(sink), std::move(onEvent)});
    impl_->work.emplace(impl_->io.get_executor());
    impl_->thread = std::thread([i = impl_.get()] { i->io.run(); });
}

ServiceConnection::~ServiceConnection() {
    // Cancelling everything lets run() finish once the cancelled handlers have run.
    asio::post(impl_->io, [i = impl_.get()] {
        i->core->shutdown();
        i->work.reset();
    });
    impl_->thread.join();
}

void ServiceConnection::request(json message, OnReply done) {
    asio::post(impl_->io, [i = impl_.get(), m = std::move(message), d = std::move(done)]() mutable { i->core->request(std::move(m), std::move(d)); });
}

void ServiceConnection::setGreeting(std::optional<json> greeting) {
    asio::post(impl_->io, [i = impl_.get(), g = std::move(greeting)]() mutable { i->core->setGreeting(std::move(g)); });
}

void ServiceConnection::drop() {
    asio::post(impl_->io, [i = impl_.get()] { i->core->drop(); });
}

}  // namespace qv
