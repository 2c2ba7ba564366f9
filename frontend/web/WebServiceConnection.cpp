// The page's link to qorvex-services over the browser's WebSocket (ws://, or wss:// for TLS): each binary
// message carries one frame, byte for byte as on TCP. What the link does with requests is the desktop's
// (RequestCore); only the socket and the timers are the browser's. The page has one thread: the
// browser's events arrive between frames and go to `sink` as they come, which hands them to the main
// loop.
#include <emscripten.h>

#include <map>
#include <utility>
#include <vector>

#include "clients/RequestCore.h"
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

// The WebSocket and the timers of the browser; the requests, their answers, time limits and the servers'
// order are the core's.
struct ServiceConnection::Impl : RequestCore::Transport {
    std::string host;
    uint16_t port = 0;
    Security security;
    std::optional<RequestCore> core;
    int socket = 0;  // the browser's WebSocket (0: none)
    bool isOpen = false;
    std::map<int, std::pair<int, std::function<void()>>> timers;  // by id: the browser's timer, what it does
    int nextTimer = 1;

    std::string where() const { return host + ":" + std::to_string(port); }
    std::string url() const {
        const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        return std::string(security.tls ? "wss://" : "ws://") + h + ":" + std::to_string(port) + "/";
    }

    // The browser does not say why a WebSocket could not be opened (nor tell an untrusted certificate
    // from a server that is not there), so every failed attempt passes on to the next server.
    void connect(const std::string& h, uint16_t p) override {
        host = h;
        port = p;
        socket = qvws_open(url().c_str(), this);
        if (!socket) core->ended("the browser refuses the address " + url());
    }

    void write(std::string frame) override {
        if (!qvws_send(socket, frame.data(), static_cast<int>(frame.size())))
            core->ended("cannot write to the game service at " + where());
    }

    void opened() {
        isOpen = true;
        core->opened();
    }

    // One message, one frame: its 4-byte length must be the rest of the message.
    void message(const char* data, size_t n) {
        const auto* u = reinterpret_cast<const unsigned char*>(data);
        const uint64_t len = n >= 4 ? (uint64_t(u[0]) << 24) | (uint64_t(u[1]) << 16) | (uint64_t(u[2]) << 8) | u[3] : 0;
        if (n < 4 || len != n - 4 || len > services::FrameReader::kMaxFrame)
            return core->ended("bad data from the game service: a message that is not one frame");
        auto m = services::FrameReader::parse(std::string_view(data + 4, len));
        if (!m) return core->ended("bad data from the game service: a frame that is not a JSON object");
        core->received(std::move(*m));
    }

    void closed(int code, const std::string& reason) {
        socket = 0;  // the browser has let go of it already
        const std::string why = " (WebSocket close " + std::to_string(code) + (reason.empty() ? "" : ": " + reason) + ")";
        core->ended((isOpen ? "connection to the game service lost" : "cannot reach " + where()) + why);
    }

    int startTimer(std::chrono::milliseconds delay, std::function<void()> fire) override {
        const int id = nextTimer++;
        timers[id] = {qvws_timer(static_cast<double>(delay.count()), this, static_cast<double>(id)), std::move(fire)};
        return id;
    }
    void cancelTimer(int id) override {
        auto it = timers.find(id);
        if (it == timers.end()) return;
        qvws_cancel(it->second.first);
        timers.erase(it);
    }
    void timer(double tag) {
        auto it = timers.find(static_cast<int>(tag));
        if (it == timers.end()) return;
        auto fire = std::move(it->second.second);
        timers.erase(it);
        fire();
    }

    void close() override {
        if (socket) qvws_close(socket);
        socket = 0;
        isOpen = false;
    }
};

ServiceConnection::ServiceConnection(std::vector<std::pair<std::string, uint16_t>> servers, std::chrono::milliseconds timeLimit,
                                     Sink sink, OnEvent onEvent, std::chrono::milliseconds heartbeat, Security security)
    : impl_(std::make_shared<Impl>()) {
    // The browser checks a wss:// server's certificate against its own authorities; a file of others
    // cannot be given to it.
    if (!security.caFile.empty()) Debug::log("Network services: the page cannot use " + security.caFile + "; the browser's authorities decide");
    impl_->security = std::move(security);
    impl_->core.emplace(*impl_, RequestCore::Options{std::move(servers), timeLimit, heartbeat, std::move(sink), std::move(onEvent)});
}

ServiceConnection::~ServiceConnection() { impl_->core->shutdown(); }  // cancels their time limits too

void ServiceConnection::request(json message, OnReply done) { impl_->core->request(std::move(message), std::move(done)); }

void ServiceConnection::setGreeting(std::optional<json> greeting) { impl_->core->setGreeting(std::move(greeting)); }

void ServiceConnection::drop() { impl_->core->drop(); }

}  // namespace qv

// The browser's events, from frontend/web/library_qorvex.js. An event of a socket the connection has
// already let go of is ignored.
extern "C" {

EMSCRIPTEN_KEEPALIVE void qv_ws_opened(qv::ServiceConnection::Impl* c, int socket) {
    if (c->socket == socket && !c->isOpen) c->opened();
}

EMSCRIPTEN_KEEPALIVE void qv_ws_message(qv::ServiceConnection::Impl* c, int socket, const char* data, int len) {
    if (c->socket == socket && c->isOpen) c->message(data, static_cast<size_t>(len));
}

EMSCRIPTEN_KEEPALIVE void qv_ws_closed(qv::ServiceConnection::Impl* c, int socket, int code, const char* reason) {
    if (c->socket == socket) c->closed(code, reason ? reason : "");
}

EMSCRIPTEN_KEEPALIVE void qv_ws_timer(qv::ServiceConnection::Impl* c, double tag) { c->timer(tag); }

}  // extern "C"
