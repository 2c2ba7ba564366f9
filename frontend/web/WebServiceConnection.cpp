// The page's link to qorvex-services over the browser's WebSocket (ws://, or wss:// for TLS): each binary
// message carries one frame, byte for byte as on TCP. It behaves as the desktop's link does: opened by the
// first request that needs it and again after it was lost, the session greeting first on every new
// connection, a time limit on opening and on every request, a ping when the link is quiet, and several
// servers tried in turn. The page has one thread: the browser's events arrive between frames and go to
// `sink` as they come, which hands them to the main loop.
#include <emscripten.h>

#include <map>
#include <utility>
#include <vector>

#include "clients/ServiceConnection.h"
#include "engine/Debug.h"
#include "services/FrameReader.h"

extern "C" {
// frontend/web/library_qorvex.js
int qvws_open(const char* url, qv::ServiceConnection::Impl* ctx);
int qvws_send(int socket, const char* data, int len);
void qvws_close(int socket);
int qvws_timer(double ms, qv::ServiceConnection::Impl* ctx, double tag);
void qvws_cancel(int timer);
}

namespace qv {

using nlohmann::json;

namespace {
// Timer tags besides request ids (which are positive).
constexpr double kOpenTimer = -1, kBeatTimer = -2;
}  // namespace

struct ServiceConnection::Impl {
    std::vector<std::pair<std::string, uint16_t>> servers;
    size_t current = 0, tried = 0;
    std::string host;
    uint16_t port = 0;
    std::chrono::milliseconds limit{};
    std::chrono::milliseconds heartbeat{};
    Security security;
    Sink sink;
    OnEvent onEvent;

    enum class Link { Closed, Opening, Open } link = Link::Closed;
    int socket = 0;       // the browser's WebSocket (0: none)
    int openTimer = 0;    // while opening: the time limit of the attempt
    int beatTimer = 0;    // while open: the next heartbeat
    std::vector<std::string> held;  // frames waiting for the link to open
    bool sentSinceBeat = false;
    std::optional<json> greeting;

    struct Pending {
        OnReply done;
        int timer = 0;
    };
    std::map<int64_t, Pending> pending;
    int64_t nextId = 1;

    void reply(int64_t id, Reply r) {
        auto it = pending.find(id);
        if (it == pending.end()) return;
        auto done = std::move(it->second.done);
        qvws_cancel(it->second.timer);
        pending.erase(it);
        sink([done = std::move(done), r = std::move(r)] { done(r); });
    }

    void send(json m, OnReply done) {
        if (done) {
            const int64_t id = nextId++;
            m["id"] = id;
            pending[id] = {std::move(done), qvws_timer(static_cast<double>(limit.count()), this, static_cast<double>(id))};
        }
        std::string frame = services::FrameReader::encode(m);
        if (link == Link::Open) {
            sentSinceBeat = true;
            write(frame);
            return;
        }
        held.push_back(std::move(frame));
        if (link == Link::Closed) open();
    }

    void write(const std::string& frame) {
        if (!qvws_send(socket, frame.data(), static_cast<int>(frame.size())))
            fail("cannot write to the game service at " + where(), true);
    }

    std::string where() const { return host + ":" + std::to_string(port); }
    std::string url() const {
        const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        return std::string(security.tls ? "wss://" : "ws://") + h + ":" + std::to_string(port) + "/";
    }

    // Tries the servers in turn, from the one after the server last used (a lost server is most likely
    // gone), until one takes the connection.
    void open() {
        link = Link::Opening;
        tried = 0;
        current = (current + 1) % servers.size();
        tryServer();
    }
    // The browser does not say why a WebSocket could not be opened (nor tell an untrusted certificate
    // from a server that is not there), so every failed attempt passes on to the next server.
    void next(const std::string& why) {
        if (++tried >= servers.size()) return fail(why, false);
        Debug::log("Network services: " + why + "; trying the next server");
        current = (current + 1) % servers.size();
        tryServer();
    }
    void tryServer() {
        host = servers[current].first;
        port = servers[current].second;
        socket = qvws_open(url().c_str(), this);
        if (!socket) return next("the browser refuses the address " + url());
        openTimer = qvws_timer(static_cast<double>(limit.count()), this, kOpenTimer);
    }

    void opened() {
        qvws_cancel(openTimer);
        openTimer = 0;
        link = Link::Open;
        std::vector<std::string> out;
        if (greeting) out.push_back(services::FrameReader::encode(*greeting));
        for (auto& f : held) out.push_back(std::move(f));
        held.clear();
        const int s = socket;
        for (const auto& f : out) {
            write(f);
            if (socket != s) return;  // the write failed and closed the link
        }
        armBeat();
    }

    void armBeat() {
        sentSinceBeat = false;
        beatTimer = qvws_timer(static_cast<double>(heartbeat.count()), this, kBeatTimer);
    }
    void beat() {
        beatTimer = 0;
        if (link != Link::Open) return;
        if (!sentSinceBeat) write(services::FrameReader::encode(json{{"op", "ping"}}));
        if (link == Link::Open) armBeat();
    }

    // One message, one frame: its 4-byte length must be the rest of the message.
    void message(const char* data, size_t n) {
        const auto* u = reinterpret_cast<const unsigned char*>(data);
        const uint64_t len = n >= 4 ? (uint64_t(u[0]) << 24) | (uint64_t(u[1]) << 16) | (uint64_t(u[2]) << 8) | u[3] : 0;
        if (n < 4 || len != n - 4 || len > services::FrameReader::kMaxFrame)
            return fail("bad data from the game service: a message that is not one frame", true);
        auto m = services::FrameReader::parse(std::string_view(data + 4, len));
        if (!m) return fail("bad data from the game service: a frame that is not a JSON object", true);
        auto id = m->find("id");
        if (m->contains("event")) {
            sink([on = onEvent, ev = std::move(*m)] { on(ev); });
        } else if (id != m->end() && id->is_number_integer()) {
            reply(id->get<int64_t>(), {Reply::Kind::Answer, std::move(*m), {}, false});
        }
    }

    void closed(int code, const std::string& reason) {
        socket = 0;  // the browser has let go of it already
        const std::string why = " (WebSocket close " + std::to_string(code) + (reason.empty() ? "" : ": " + reason) + ")";
        if (link == Link::Opening) {
            qvws_cancel(openTimer);
            openTimer = 0;
            return next("cannot reach " + where() + why);
        }
        fail("connection to the game service lost" + why, true);
    }

    void timer(double tag) {
        if (tag == kBeatTimer) return beat();
        if (tag == kOpenTimer) {
            openTimer = 0;
            if (link != Link::Opening) return;
            qvws_close(socket);
            socket = 0;
            return next("cannot reach " + where() + ": timed out");
        }
        const auto id = static_cast<int64_t>(tag);
        auto it = pending.find(id);
        if (it == pending.end()) return;
        it->second.timer = 0;
        reply(id, {Reply::Kind::TimedOut, {}, {}, false});
    }

    // Closes the link and fails every outstanding request; `wasOpen` also tells the owner.
    void fail(const std::string& why, bool wasOpen) {
        Debug::log("Network services: " + why);
        close();
        failAll(why);
        if (wasOpen) sink([on = onEvent] { on(json{{"event", "connectionLost"}}); });
    }

    void failAll(const std::string& why = {}) {
        std::vector<int64_t> ids;
        for (const auto& [id, p] : pending) ids.push_back(id);
        for (int64_t id : ids) reply(id, {Reply::Kind::Failed, {}, why, false});
    }

    void close() {
        if (socket) qvws_close(socket);
        socket = 0;
        qvws_cancel(openTimer);
        qvws_cancel(beatTimer);
        openTimer = beatTimer = 0;
        held.clear();
        link = Link::Closed;
    }
};

ServiceConnection::ServiceConnection(std::string host, uint16_t port, std::chrono::milliseconds timeLimit, Sink sink,
                                     OnEvent onEvent, std::chrono::milliseconds heartbeat, Security security)
    : ServiceConnection(std::vector<std::pair<std::string, uint16_t>>{{std::move(host), port}}, timeLimit, std::move(sink),
                        std::move(onEvent), heartbeat, std::move(security)) {}

ServiceConnection::ServiceConnection(std::vector<std::pair<std::string, uint16_t>> servers, std::chrono::milliseconds timeLimit,
                                     Sink sink, OnEvent onEvent, std::chrono::milliseconds heartbeat, Security security)
    : impl_(std::make_shared<Impl>()) {
    impl_->servers = std::move(servers);
    if (impl_->servers.empty()) impl_->servers.push_back({"127.0.0.1", 49172});
    impl_->current = impl_->servers.size() - 1;  // the first open starts at the first server
    impl_->limit = timeLimit;
    impl_->heartbeat = heartbeat;
    // The browser checks a wss:// server's certificate against its own authorities; a file of others
    // cannot be given to it.
    if (!security.caFile.empty()) Debug::log("Network services: the page cannot use " + security.caFile + "; the browser's authorities decide");
    impl_->security = std::move(security);
    impl_->sink = std::move(sink);
    impl_->onEvent = std::move(onEvent);
}

ServiceConnection::~ServiceConnection() {
    impl_->close();
    impl_->failAll();  // cancels their time limits too
}

void ServiceConnection::request(json message, OnReply done) { impl_->send(std::move(message), std::move(done)); }

void ServiceConnection::setGreeting(std::optional<json> greeting) { impl_->greeting = std::move(greeting); }

void ServiceConnection::drop() {
    if (impl_->link == Impl::Link::Open) impl_->fail("connection dropped", true);
    else impl_->close();
}

}  // namespace qv

// The browser's events, from frontend/web/library_qorvex.js. An event of a socket the connection has
// already let go of is ignored.
extern "C" {

EMSCRIPTEN_KEEPALIVE void qv_ws_opened(qv::ServiceConnection::Impl* c, int socket) {
    if (c->socket == socket && c->link == qv::ServiceConnection::Impl::Link::Opening) c->opened();
}

EMSCRIPTEN_KEEPALIVE void qv_ws_message(qv::ServiceConnection::Impl* c, int socket, const char* data, int len) {
    if (c->socket == socket && c->link == qv::ServiceConnection::Impl::Link::Open) c->message(data, static_cast<size_t>(len));
}

EMSCRIPTEN_KEEPALIVE void qv_ws_closed(qv::ServiceConnection::Impl* c, int socket, int code, const char* reason) {
    if (c->socket == socket) c->closed(code, reason ? reason : "");
}

EMSCRIPTEN_KEEPALIVE void qv_ws_timer(qv::ServiceConnection::Impl* c, double tag) { c->timer(tag); }

}  // extern "C"
