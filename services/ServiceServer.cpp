#include "services/ServiceServer.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/Debug.h"
#include "services/DailySecret.h"
#include "services/MetricsServer.h"
#include "services/RelayFrame.h"
#include "services/RoomService.h"
#include "services/ServiceProtocol.h"
#include "services/ServiceStorage.h"
#include "services/ServerMetrics.h"
#include "services/TlsStream.h"
#include "services/WebSocket.h"

namespace qv::services {

using asio::ip::tcp;
using nlohmann::json;

namespace {

// Connection ids carry the index of their loop in the low byte, so any thread finds the loop of an id.
constexpr unsigned kLoopBits = 8;
constexpr unsigned kMaxLoops = 1u << kLoopBits;
// Connections accepted per turn of the accepting loop before others get their turn.
constexpr int kAcceptBurst = 256;
// How long accepting rests when the process is out of descriptors.
constexpr std::chrono::milliseconds kAcceptPause{100};
// Descriptors kept back from the connection cap: the database, its journal, logs, the spare.
constexpr int kReservedDescriptors = 64;
// Descriptors always left free: when a new connection's descriptor comes this close to the limit, the
// server treats it as running out, so that the database and the log can still open files.
constexpr int kDescriptorHeadroom = 16;
// Each loop reads into one buffer of this size, shared by its connections.
constexpr size_t kReadChunk = 64 * 1024;
// Reads per readiness of one connection before the others get their turn.
constexpr int kReadsPerTurn = 4;
// A TLS connection reads into its loop's buffer too, one record (at most 16 KB) per read, so it takes more
// reads per turn; records OpenSSL still holds are read in a later turn.
constexpr int kTlsReadsPerTurn = 16;
// What a TLS connection's state costs besides the bytes it holds (OpenSSL's SSL object, its keys and
// ciphers, measured idle), counted in the server's total like held bytes.
constexpr size_t kTlsStateBytes = 16 * 1024;
// A WebSocket connection that has sent its close frame is dropped if the frame is not written by then.
constexpr int64_t kCloseWaitMs = 5000;
// A gathered write takes at most this many frames, or this many bytes.
constexpr size_t kMaxGather = 64;
constexpr size_t kMaxGatherBytes = 1 << 20;
// A connection holding less than this is never cut for the server's total; the total is shared between
// loops in steps of this size.
constexpr int64_t kFairShare = 256 * 1024;
constexpr int64_t kBudgetStep = 64 * 1024;
// Requests of one connection handed to the protocol and not yet answered (the one at the store and those
// queued behind it): the game has a few in flight at most; a connection past this is closed.
constexpr uint32_t kMaxWaitingRequests = 64;
// What a waiting request holds besides its frame's bytes (its parsed tree, its place in the queue, the
// answer's callback), counted with them in the server's total.
constexpr size_t kWaitingRequestOverhead = 512;

void log(const std::string& line) { Debug::log("qorvex-services: " + line); }

int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

// The soft descriptor limit raised to the hard one; the limit that holds afterwards.
rlim_t raiseDescriptorLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 1024;
    if (r.rlim_cur < r.rlim_max) {
        rlimit want = r;
        want.rlim_cur = r.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &want) == 0) r = want;
    }
    return r.rlim_cur;
}

bool outOfDescriptors(const std::error_code& ec) {
    return ec == asio::error::no_descriptors || ec.value() == ENFILE || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory;
}

struct Loop;
class Connection;

// Something handed to a loop by another thread.
struct Item {
    enum class Kind : uint8_t { Frame, Relay, Route, Presence, Close, Work };
    std::atomic<Item*> next{nullptr};
    Kind kind = Kind::Frame;
    bool flag = false;
    uint64_t conn = 0;
    uint64_t room = 0;
    uint64_t peer = 0;
    int64_t at = 0;    // a relayed message's arrival (Connection::queue)
    std::string text;  // a frame, a participant id, a reason
    std::function<void()> work;
};

// Many threads hand items in, the loop takes them out: an intrusive lock-free queue (Vyukov's), with a
// flag so that only the first item after a drain wakes the loop.
class Mailbox {
public:
    Mailbox() : head_(&stub_), tail_(&stub_) {}
    ~Mailbox() {
        while (Item* it = pop()) delete it;
    }
    // True when the loop must be woken to drain.
    bool push(Item* it) {
        link(it);
        return !scheduled_.exchange(true, std::memory_order_acq_rel);
    }
    // On the loop's thread: nothing is waiting (a push under way counts as waiting).
    bool empty() const {
        return tail_ == &stub_ && !stub_.next.load(std::memory_order_acquire) && head_.load(std::memory_order_acquire) == &stub_;
    }
    // Before a drain: items handed in from now on wake the loop again.
    void draining() { scheduled_.exchange(false, std::memory_order_acq_rel); }
    Item* pop() {
        Item* tail = tail_;
        Item* next = tail->next.load(std::memory_order_acquire);
        if (tail == &stub_) {
            if (!next) return nullptr;
            tail_ = next;
            tail = next;
            next = next->next.load(std::memory_order_acquire);
        }
        if (next) {
            tail_ = next;
            return tail;
        }
        if (tail != head_.load(std::memory_order_acquire)) return nullptr;  // a push is half done; it wakes us
        link(&stub_);
        next = tail->next.load(std::memory_order_acquire);
        if (next) {
            tail_ = next;
            return tail;
        }
        return nullptr;
    }

private:
    void link(Item* it) {
        it->next.store(nullptr, std::memory_order_relaxed);
        Item* prev = head_.exchange(it, std::memory_order_acq_rel);
        prev->next.store(it, std::memory_order_release);
    }
    std::atomic<Item*> head_;
    Item* tail_;
    Item stub_;
    std::atomic<bool> scheduled_{false};
};

thread_local Loop* current = nullptr;

}  // namespace

// --- The server's shared parts -----------------------------------------------------------------------------

struct ServiceServer::Impl {
    Options options;
    std::function<int64_t()> now;
    int maxConnections = 0;
    int descriptorLimit = 1024;
    std::unique_ptr<ServerMetrics> metrics;  // outlives the storage and the loops, which count into it
    std::unique_ptr<StorageThreads> storage;  // outlives the protocol, whose work it may still hold
    std::vector<std::unique_ptr<Loop>> loops;  // outlive the protocol, whose answers they may still get
    std::unique_ptr<ServiceProtocol> protocol;
    std::unique_ptr<ClusterLink> cluster;  // a node of several; goes before the protocol it serves
    std::optional<asio::ssl::context> tls;
    std::optional<asio::signal_set> signals;
    std::atomic<bool> stopping{false};
    std::atomic<bool> draining{false};
    std::atomic<int64_t> drainUntil{0};  // now() past which a drain stops waiting for the rooms
    std::unique_ptr<MetricsServer> metricsServer;  // goes first: it reads the rest

    // Admission: connections per address and in all (taken on the accepting loop, given back anywhere).
    std::mutex admitMutex;
    std::unordered_map<std::string, int> perAddress;
    std::atomic<int> open{0};

    // Bytes held for all connections: unfinished frames and unwritten output, shared out in steps.
    std::atomic<int64_t> buffered{0};

    Loop& loopOf(uint64_t id) const;
    bool admit(const std::string& address);
    void release(const std::string& address);

    // Any thread: hand a frame, a relayed message, a route, a presence change, a close or work to the
    // loop of `conn`.
    void sendFrame(uint64_t conn, std::string frame);
    void relay(uint64_t peer, uint64_t room, std::string frame, int64_t at);
    void route(uint64_t conn, const RoomService::Route& r);
    void presence(uint64_t conn, bool signedIn);
    void disconnect(uint64_t conn, std::string why);
    void post(uint64_t conn, std::function<void()> work);
    void hand(Loop& l, Item* it);

    void stopAll();
    void drain();
};

namespace {

// --- One connection ------------------------------------------------------------------------------------

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Loop& loop, uint64_t id, std::string address);
    virtual ~Connection() = default;
    // On its loop: registers and starts reading (after a TLS handshake).
    virtual void start() = 0;

    uint64_t id() const { return id_; }
    // `relayedAt`: a relayed message's arrival on this node, steadyNanos() read from a socket here, or
    // less that from the bus; 0: not a relayed message. Its latency is counted when it goes to the socket.
    void queue(std::string frame, int64_t relayedAt = 0);
    void relayed(uint64_t room, std::string frame, int64_t at) {
        if (room_ == room) queue(std::move(frame), at);  // else it left that room meanwhile
    }
    void setRoute(uint64_t room, uint64_t peer, std::string self) {
        room_ = room;
        peer_ = peer;
        self_ = std::move(self);
        if (!room_) moveIfDraining();
    }
    // Draining: a player not in a room is told to go to another node, and closed on a later sweep if it
    // has not gone by itself.
    void moveIfDraining();
    void setSignedIn(bool on);
    // Writes what was queued (the loop calls it once the handler that queued it is done).
    void flush();
    bool dirty_ = false;  // on the loop's list of connections to write
    // Closes in a later handler: the caller may be walking something the close changes.
    virtual void closeSoon(std::string why);
    void close(const std::string& why);
    // The time limits, looked at now and then by the loop, and what the loop does when one is up.
    virtual bool expired(int64_t now, std::string& why) const;
    virtual void timeUp(const std::string& why) { close(why); }

protected:
    // Transport: write its own bytes (ownOutput()) and then the frames in `inflight_`, then call wrote();
    // close the socket.
    virtual void writeOut() = 0;
    virtual void shut() = 0;
    // Bytes of the transport's own to write (a WebSocket's handshake answer, pongs, its close frame); they
    // are written while closing too, frames are not.
    virtual bool ownOutput() const { return false; }
    // Bytes the transport holds of unfinished input, counted with the unfinished frame.
    virtual size_t transportHeld() const { return 0; }
    void ready();  // the transport can carry frames (after the TLS handshake)
    // Reading, for the transports that read through readStops() and readOnLater().
    virtual void readNow() {}
    virtual void waitRead() {}
    // What a read's error means: true when reading stops for now (the connection closed, or it waits for
    // the socket: then its output goes first).
    bool readStops(const std::error_code& ec);
    // A TLS connection's turn of reads is up: OpenSSL may hold records that the socket's readiness no
    // longer shows, so it reads on in a later turn.
    void readOnLater();
    void received(const char* data, size_t n);
    // Bytes came in now (the idle time, the relay latency's start); a transport that hands over whole
    // frames calls it once per read and then frameIn() for each.
    void heard() {
        lastHeard_ = server_.now();
        arrived_ = steadyNanos();
    }
    // The body of one whole frame, checked for its size by the transport; false once the connection is
    // closing.
    bool frameIn(std::string_view body) { return frame(body) && !closed_; }
    void recount();  // held bytes into the server's total
    // Gives back the output queues' room once all is written (a TLS connection, which reallocates its
    // write buffer per write anyway, so that an idle one holds as little as it can).
    void shrinkIdle();
    void wrote(const std::error_code& ec);

    Loop& loop_;
    ServiceServer::Impl& server_;
    std::vector<std::string> inflight_;
    bool closed_ = false, closing_ = false, writing_ = false;

private:
    bool frame(std::string_view body);
    void request(json r, size_t bytes);
    // A request handed to the protocol was answered; `held`: what it counted in the server's total.
    void answered(size_t held);
    void fastRelay(const relay::SendRequest& s);
    void account(int64_t delta);
    void handedOff(size_t frames);

    uint64_t id_;
    std::string address_;
    FrameReader reader_;
    std::vector<std::string> out_;
    std::vector<int64_t> outAt_;  // beside out_: each frame's relayedAt
    int64_t arrived_ = 0;  // when the bytes read last came in
    size_t outBytes_ = 0;  // queued and in flight
    int64_t counted_ = 0;  // what this connection holds in the server's total
    size_t heldCounted_ = 0;
    bool ready_ = false, signedIn_ = false;
    uint32_t waiting_ = 0;  // requests handed to the protocol and not yet answered
    int64_t since_ = 0;     // connected, or signed out: the sign-in time runs from here
    int64_t lastHeard_ = 0;
    // Where relayed messages go while the room is connected (RoomService::Route).
    uint64_t room_ = 0, peer_ = 0;
    std::string self_;
    int64_t movedAt_ = -1;  // when it was told to move (draining)
};

class PlainConnection final : public Connection {
public:
    PlainConnection(Loop& loop, uint64_t id, std::string address, tcp::socket socket)
        : Connection(loop, id, std::move(address)), socket_(std::move(socket)) {}
    void start() override;

private:
    void waitRead() override;
    void readNow() override;
    void writeOut() override;
    void shut() override {
        std::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }
    tcp::socket socket_;
};

class TlsConnection final : public Connection {
public:
    TlsConnection(Loop& loop, uint64_t id, std::string address, tcp::socket socket, asio::ssl::context& context)
        : Connection(loop, id, std::move(address)), stream_(std::move(socket), context.native_handle()) {}
    void start() override;

private:
    void waitRead() override;
    void readNow() override;
    void writeOut() override;
    void shut() override { stream_.close(); }
    size_t transportHeld() const override { return kTlsStateBytes; }
    std::shared_ptr<TlsConnection> self() { return std::static_pointer_cast<TlsConnection>(shared_from_this()); }
    TlsStream stream_;
    std::string wbuf_;  // the write under way (TLS seals each write on its own); given back after it
};

// The protocol over WebSocket (for browsers), plain or inside TLS: each binary message holds exactly one
// frame, both ways. The codec answers the handshake and the control frames; the connection is the same
// as over TCP otherwise (limits, sessions, the relay).
template <bool Tls>
class WsConnection final : public Connection {
public:
    WsConnection(Loop& loop, uint64_t id, std::string address, tcp::socket socket)
        requires(!Tls);
    WsConnection(Loop& loop, uint64_t id, std::string address, tcp::socket socket, asio::ssl::context& context)
        requires(Tls);
    void start() override;
    void closeSoon(std::string why) override;
    bool expired(int64_t now, std::string& why) const override;
    void timeUp(const std::string& why) override;

private:
    using Stream = std::conditional_t<Tls, TlsStream, tcp::socket>;
    tcp::socket& socket() {
        if constexpr (Tls) return stream_.socket();
        else return stream_;
    }
    std::shared_ptr<WsConnection> self() { return std::static_pointer_cast<WsConnection>(shared_from_this()); }
    void waitRead() override;
    void readNow() override;
    // Bytes read: through the codec, each message to the connection as the frame it holds.
    void take(const char* data, size_t n);
    bool message(std::string_view m);
    // Ends the WebSocket from this side: the close frame, then the socket once it is written.
    void end(uint16_t code, std::string why);
    void finishIfDone();
    void writeOut() override;
    void shut() override {
        std::error_code ignored;
        socket().shutdown(tcp::socket::shutdown_both, ignored);
        socket().close(ignored);
    }
    bool ownOutput() const override { return codec_.hasOutput(); }
    size_t transportHeld() const override { return codec_.held() + (Tls ? kTlsStateBytes : 0); }

    Stream stream_;
    WebSocketCodec codec_;
    int64_t endedAt_ = -1;  // when the close frame (or the refusal) was made
    // The write in flight: the codec's bytes, message headers and small frames copied together, and the
    // buffers of it (with the large frames between).
    std::string wbuf_;
    std::vector<asio::const_buffer> buffers_;
};

}  // namespace

// --- One loop --------------------------------------------------------------------------------------------

namespace {

struct Loop {
    Loop(ServiceServer::Impl& s, unsigned i)
        : server(s),
          index(i),
          metrics(s.metrics->loop(i)),
          acceptor(io),
          wsAcceptor(io),
          acceptPause(io),
          wsAcceptPause(io),
          sweep(io) {}

    ServiceServer::Impl& server;
    const unsigned index;
    LoopMetrics& metrics;
    asio::io_context io{1};
    // Each loop accepts its own connections on the shared ports: the protocol's, and the WebSocket one.
    tcp::acceptor acceptor, wsAcceptor;
    uint64_t nextSeq = 1;
    asio::steady_timer acceptPause, wsAcceptPause, sweep;
    int spare = -1;  // a descriptor kept back to refuse connections with when none are left
    std::unordered_map<uint64_t, std::shared_ptr<Connection>> conns;
    Mailbox mail;
    std::vector<char> scratch = std::vector<char>(kReadChunk);
    int64_t bufferedDelta = 0;  // this loop's change of the server's total, not yet shared
    // Connections with frames queued by the handler running now: written when it is done, in one
    // gathered write each; a posted flush catches any handler that does not say when it is done.
    std::vector<std::shared_ptr<Connection>> dirty;
    bool flushPosted = false;
    std::thread thread;

    ~Loop() {
        if (spare >= 0) ::close(spare);
    }

    Connection* find(uint64_t id) {
        auto it = conns.find(id);
        return it == conns.end() ? nullptr : it->second.get();
    }

    void run() {
        current = this;
        auto guard = asio::make_work_guard(io);
        armSweep();
        io.run();
        current = nullptr;
    }

    void drain() {
        mail.draining();
        while (Item* it = mail.pop()) {
            apply(*it);
            delete it;
        }
        flushDirty();
    }

    void markDirty(std::shared_ptr<Connection> c) {
        dirty.push_back(std::move(c));
        if (flushPosted) return;
        flushPosted = true;
        asio::post(io, [this] {
            flushPosted = false;
            flushDirty();
        });
    }

    void flushDirty() {
        if (dirty.empty()) return;
        auto list = std::move(dirty);
        dirty.clear();
        for (auto& c : list) {
            c->dirty_ = false;
            c->flush();
        }
    }

    void apply(Item& it) {
        if (it.kind == Item::Kind::Work) {
            if (it.work) it.work();
            return;
        }
        Connection* c = find(it.conn);
        if (!c) return;  // closed meanwhile
        switch (it.kind) {
            case Item::Kind::Frame: return c->queue(std::move(it.text));
            case Item::Kind::Relay: return c->relayed(it.room, std::move(it.text), it.at);
            case Item::Kind::Route: return c->setRoute(it.room, it.peer, std::move(it.text));
            case Item::Kind::Presence: return c->setSignedIn(it.flag);
            case Item::Kind::Close: return c->closeSoon(std::move(it.text));
            case Item::Kind::Work: return;
        }
    }

    void armSweep() {
        sweep.expires_after(server.options.sweepEvery);
        sweep.async_wait([this](std::error_code ec) {
            if (ec) return;
            const int64_t now = server.now();
            if (server.draining) {
                moveIdle();
                if (index == 0 && (server.open.load() == 0 || now >= server.drainUntil.load())) {
                    log(server.open.load() == 0 ? "drained: no connection left" : "drain time up: stopping");
                    return server.stopAll();
                }
            }
            std::vector<std::pair<std::shared_ptr<Connection>, std::string>> due;
            for (auto& [id, c] : conns) {
                std::string why;
                if (c->expired(now, why)) due.emplace_back(c, std::move(why));
            }
            for (auto& [c, why] : due) c->timeUp(why);  // after the walk: a close changes `conns`
            if (index == 0 && server.protocol) server.protocol->tick();  // refereed duels' turn and grace times
            armSweep();
        });
    }

    void moveIdle() {
        for (auto& [id, c] : conns) c->moveIfDraining();
        flushDirty();
    }

    // --- Accepting ---

    tcp::acceptor& acceptorOf(bool ws) { return ws ? wsAcceptor : acceptor; }

    void armAccept(bool ws) {
        acceptorOf(ws).async_wait(tcp::acceptor::wait_read, [this, ws](std::error_code ec) {
            if (!ec) acceptReady(ws);
        });
    }

    void acceptReady(bool ws) {
        tcp::acceptor& from = acceptorOf(ws);
        for (int i = 0; i < kAcceptBurst; ++i) {
            std::error_code ec;
            tcp::socket s(io);
            from.accept(s, ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) break;
            if (outOfDescriptors(ec)) return shed(ws, ec.message());
            if (ec) continue;  // the peer gave up meanwhile, and the like
            if (s.native_handle() >= server.descriptorLimit - kDescriptorHeadroom) {
                // Descriptors are handed out lowest first: all below this one are taken.
                s.close(ec);
                server.metrics->hit(LimitHit::Descriptors);
                return shed(ws, "descriptors nearly all in use");
            }
            admit(std::move(s), ws);
        }
        armAccept(ws);
    }

    // Out of descriptors: refuses what waits (with the spare descriptor, so each peer hears a close
    // rather than hanging in the backlog), then rests.
    void shed(bool ws, const std::string& why) {
        int refused = 0;
        for (; refused < kAcceptBurst; ++refused) {
            if (spare >= 0) ::close(spare);
            const int fd = ::accept4(acceptorOf(ws).native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) ::close(fd);
            spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
        }
        server.metrics->hit(LimitHit::Descriptors, uint64_t(refused));
        log("out of descriptors (" + why + "): " + std::to_string(refused) +
            " connection(s) refused; accepting again in " + std::to_string(kAcceptPause.count()) + " ms");
        auto& pause = ws ? wsAcceptPause : acceptPause;
        pause.expires_after(kAcceptPause);
        pause.async_wait([this, ws](std::error_code e) {
            if (!e) armAccept(ws);
        });
    }

    void admit(tcp::socket s, bool ws) {
        std::error_code ec;
        const auto peer = s.remote_endpoint(ec);
        std::string address = ec ? std::string() : addressKey(peer.address().to_string(), server.options.ipv6Prefix);
        // A full total takes no TLS newcomer: its state is counted from the accept (kTlsStateBytes).
        if (server.tls && server.buffered.load(std::memory_order_relaxed) + bufferedDelta > int64_t(server.options.maxBufferedBytes)) {
            server.metrics->hit(LimitHit::BufferedBytes);
            log("connection from " + address + " refused: the server's buffers are full");
            s.close(ec);
            return;
        }
        if (!server.admit(address)) {
            s.close(ec);
            return;
        }
        s.set_option(tcp::no_delay(true), ec);
        const uint64_t id = (nextSeq++ << kLoopBits) | index;
        server.protocol->opened(id, address);
        std::shared_ptr<Connection> c;
        if (ws && server.tls) c = std::make_shared<WsConnection<true>>(*this, id, std::move(address), std::move(s), *server.tls);
        else if (ws) c = std::make_shared<WsConnection<false>>(*this, id, std::move(address), std::move(s));
        else if (server.tls) c = std::make_shared<TlsConnection>(*this, id, std::move(address), std::move(s), *server.tls);
        else c = std::make_shared<PlainConnection>(*this, id, std::move(address), std::move(s));
        conns.emplace(id, c);
        c->start();  // on this loop at once: the first request has often arrived with the connection
    }
};

}  // namespace

// --- Connection ------------------------------------------------------------------------------------------

namespace {

Connection::Connection(Loop& loop, uint64_t id, std::string address)
    : loop_(loop), server_(loop.server), id_(id), address_(std::move(address)), reader_(loop.server.options.maxFrameBytes) {
    since_ = lastHeard_ = server_.now();
}

void Connection::ready() {
    ready_ = true;
    flush();
}

void Connection::setSignedIn(bool on) {
    if (on != signedIn_) loop_.metrics.signedInChanged(on ? 1 : -1);
    signedIn_ = on;
    since_ = lastHeard_ = server_.now();  // signed out: the sign-in time starts again
}

void Connection::moveIfDraining() {
    if (!server_.draining || room_ || closing_ || closed_) return;
    if (movedAt_ < 0) {
        movedAt_ = server_.now();
        queue(FrameReader::encode(json{{"event", "move"}}));
    }
}

bool Connection::expired(int64_t now, std::string& why) const {
    if (movedAt_ >= 0 && now > movedAt_) {
        why = "draining: moved to another node";
        return true;
    }
    // Counted here: the sweep closes what expired at once.
    if (!signedIn_ && now - since_ > server_.options.signInTime.count()) {
        why = "not signed in in time";
        server_.metrics->hit(LimitHit::SignInTime);
        return true;
    }
    if (signedIn_ && now - lastHeard_ > server_.options.idleTime.count()) {
        why = "silent too long";
        server_.metrics->hit(LimitHit::IdleTime);
        return true;
    }
    return false;
}

void Connection::received(const char* data, size_t n) {
    lastHeard_ = server_.now();
    arrived_ = steadyNanos();
    const bool ok = reader_.consume(data, n, [this](std::string_view body) { return frame(body); });
    if (!ok) {  // only a frame over the limit stops the reader
        server_.metrics->hit(LimitHit::FrameBytes);
        return close(reader_.error());
    }
    if (closed_) return;
    recount();
}

void Connection::recount() {
    const size_t held = reader_.held() + transportHeld();
    if (held != heldCounted_) {
        account(int64_t(held) - int64_t(heldCounted_));
        heldCounted_ = held;
    }
}

bool Connection::frame(std::string_view body) {
    if (closing_ || closed_) return false;
    if (auto s = relay::parseSend(body)) {
        fastRelay(*s);
        return !closing_ && !closed_;
    }
    auto j = FrameReader::parse(body);
    if (!j) {
        closeSoon("frame is not a JSON object");
        return false;
    }
    request(std::move(*j), body.size());
    return !closing_ && !closed_;
}

void Connection::fastRelay(const relay::SendRequest& s) {
    // As the full path does for a request without an id: nothing is answered, whatever is wrong.
    if (!room_ || !relay::canonicalBase64(s.data, RoomService::kMaxMessageBytes)) return;
    server_.relay(peer_, room_, relay::messageFrame(self_, s.reliable, s.data), arrived_);
}

void Connection::request(json r, size_t bytes) {
    if (waiting_ >= kMaxWaitingRequests) {
        server_.metrics->hit(LimitHit::WaitingRequests);
        return closeSoon(std::to_string(kMaxWaitingRequests) + " requests waiting for their answers");
    }
    // A sign-in, resume or sign-out takes the connection out of its room: relaying stops here, before
    // the protocol gets to it, as the full path would refuse a message sent after it.
    if (auto op = r.find("op"); op != r.end() && op->is_string()) {
        const auto& name = op->get_ref<const std::string&>();
        if (name == "signUp" || name == "signIn" || name == "resume" || name == "signOut") room_ = 0;
        // A draining node opens no rooms and lets nobody join one here; the client asks another node.
        if (server_.draining && (name == "quickMatch" || name == "invite" || name == "accept")) {
            if (r.contains("id")) {
                const json answer{{"id", r["id"]}, {"status", "Unavailable"}, {"error", "draining"}};
                server_.metrics->answered(answer);
                queue(FrameReader::encode(answer));
            }
            moveIfDraining();
            return;
        }
    }
    const bool wanted = r.contains("id");  // a request without an id wants no answer
    ServiceServer::Impl* server = &server_;
    const uint64_t id = id_;
    const size_t held = bytes + kWaitingRequestOverhead;
    ++waiting_;
    account(int64_t(held));
    server_.protocol->handle(id_, r, [server, id, wanted, held](json answer) {
        // Answers come on the connection's loop (the protocol's Post); the count is the loop's.
        Loop& l = server->loopOf(id);
        if (current == &l) {
            if (Connection* c = l.find(id)) c->answered(held);
        } else {
            server->post(id, [server, id, held] {
                if (Connection* c = server->loopOf(id).find(id)) c->answered(held);
            });
        }
        if (!wanted) return;
        server->metrics->answered(answer);
        server->sendFrame(id, FrameReader::encode(answer));
    });
}

void Connection::answered(size_t held) {
    --waiting_;
    account(-int64_t(held));
}

void Connection::queue(std::string frame, int64_t relayedAt) {
    if (closed_ || closing_) return;
    const size_t n = frame.size();
    outBytes_ += n;
    out_.push_back(std::move(frame));
    outAt_.push_back(relayedAt);
    account(int64_t(n));
    if (outBytes_ > server_.options.maxQueuedBytes) {
        server_.metrics->hit(LimitHit::QueuedBytes);
        return closeSoon("not reading");
    }
    if (closing_) return;
    if (ready_ && !writing_ && !dirty_) {
        // Written when the handler that queued it is done, together with whatever else it queues.
        dirty_ = true;
        loop_.markDirty(shared_from_this());
    }
}

void Connection::flush() {
    if (writing_ || closed_ || !ready_) return;
    const bool own = ownOutput();
    if (!own && (out_.empty() || closing_)) return;
    writing_ = true;
    if (closing_ || out_.empty()) {
        // Only the transport's own bytes.
    } else if (out_.size() <= kMaxGather) {
        handedOff(out_.size());
        inflight_.swap(out_);
    } else {
        size_t bytes = 0, i = 0;
        for (; i < out_.size() && i < kMaxGather && bytes < kMaxGatherBytes; ++i) bytes += out_[i].size();
        handedOff(i);
        std::move(out_.begin(), out_.begin() + long(i), std::back_inserter(inflight_));
        out_.erase(out_.begin(), out_.begin() + long(i));
    }
    writeOut();
}

// The first `frames` queued go to the socket now: the relay latency of those that are relayed messages
// ends here.
void Connection::handedOff(size_t frames) {
    int64_t now = 0;
    for (size_t i = 0; i < frames; ++i) {
        const int64_t at = outAt_[i];
        if (!at) continue;
        if (!now) now = steadyNanos();
        if (at > 0) loop_.metrics.relayed(RelayPath::Local, now - at);
        else loop_.metrics.relayed(RelayPath::FromBus, now + at);
    }
    if (frames == outAt_.size()) outAt_.clear();
    else outAt_.erase(outAt_.begin(), outAt_.begin() + long(frames));
}

void Connection::wrote(const std::error_code& ec) {
    writing_ = false;
    if (closed_) return;
    if (ec) return close("write failed: " + ec.message());
    size_t n = 0;
    for (const auto& f : inflight_) n += f.size();
    inflight_.clear();
    if (inflight_.capacity() > kMaxGather) std::vector<std::string>().swap(inflight_);
    if (out_.empty() && out_.capacity() > kMaxGather) std::vector<std::string>().swap(out_);
    if (outAt_.empty() && outAt_.capacity() > kMaxGather) std::vector<int64_t>().swap(outAt_);
    outBytes_ -= n;
    account(-int64_t(n));
    flush();
}

void Connection::shrinkIdle() {
    if (writing_ || !out_.empty()) return;
    std::vector<std::string>().swap(inflight_);
    std::vector<std::string>().swap(out_);
    std::vector<int64_t>().swap(outAt_);
}

void Connection::account(int64_t delta) {
    counted_ += delta;
    loop_.bufferedDelta += delta;
    if (loop_.bufferedDelta > kBudgetStep || loop_.bufferedDelta < -kBudgetStep) {
        server_.buffered.fetch_add(loop_.bufferedDelta, std::memory_order_relaxed);
        loop_.bufferedDelta = 0;
    }
    if (delta > 0 && counted_ > kFairShare &&
        server_.buffered.load(std::memory_order_relaxed) + loop_.bufferedDelta > int64_t(server_.options.maxBufferedBytes) &&
        !closing_ && !closed_) {
        server_.metrics->hit(LimitHit::BufferedBytes);
        closeSoon("the server's buffers are full");
    }
}

bool Connection::readStops(const std::error_code& ec) {
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
        loop_.flushDirty();
        waitRead();
        return true;
    }
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) close("");
    else if (ec) close("read failed: " + ec.message());
    return bool(ec);
}

void Connection::readOnLater() {
    loop_.flushDirty();
    asio::post(loop_.io, [self = shared_from_this()] {
        if (!self->closed_ && !self->closing_) self->readNow();
    });
}

void Connection::closeSoon(std::string why) {
    if (closing_ || closed_) return;
    closing_ = true;
    asio::post(loop_.io, [self = shared_from_this(), why = std::move(why)] { self->close(why); });
}

void Connection::close(const std::string& why) {
    if (closed_) return;
    closed_ = true;
    if (signedIn_) loop_.metrics.signedInChanged(-1);
    signedIn_ = false;
    auto self = shared_from_this();  // the loop's reference goes below
    shut();
    loop_.conns.erase(id_);
    account(-counted_);
    server_.release(address_);
    // One line per closed connection is a flood on a busy node: kept for --log-level debug only.
    if (!why.empty() && Debug::enabled(LogLevel::Debug))
        Debug::logDebug("qorvex-services: connection " + std::to_string(id_) + " from " + address_ + " closed: " + why);
    server_.protocol->closed(id_);
}

// --- Plain TCP ---

void PlainConnection::start() {
    std::error_code ec;
    socket_.non_blocking(true, ec);
    ready();
    readNow();  // the first request has often arrived with the connection
}

void PlainConnection::waitRead() {
    // Waiting holds no buffer: an idle connection costs its socket and this object only.
    socket_.async_wait(tcp::socket::wait_read, [self = std::static_pointer_cast<PlainConnection>(shared_from_this())](
                                                   std::error_code ec) {
        if (self->closed_) return;
        if (ec) return self->close("read failed: " + ec.message());
        self->readNow();
    });
}

void PlainConnection::readNow() {
    for (int i = 0; i < kReadsPerTurn; ++i) {
        std::error_code ec;
        const size_t n = socket_.read_some(asio::buffer(loop_.scratch), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) break;
        if (ec == asio::error::eof) return close("");
        if (ec) return close("read failed: " + ec.message());
        received(loop_.scratch.data(), n);
        if (closed_ || closing_) return loop_.flushDirty();
        if (n < loop_.scratch.size()) break;
    }
    loop_.flushDirty();
    waitRead();
}

void PlainConnection::writeOut() {
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(inflight_.size());
    for (const auto& f : inflight_) buffers.emplace_back(asio::buffer(f));
    asio::async_write(socket_, buffers, [self = std::static_pointer_cast<PlainConnection>(shared_from_this())](
                                            std::error_code ec, size_t) { self->wrote(ec); });
}

// --- TLS ---

void TlsConnection::start() {
    recount();  // the TLS state counts from the accept
    // The handshake counts against the sign-in time like anything else before a sign-in.
    stream_.handshake([self = self()](std::error_code ec) {
        if (self->closed_) return;
        if (ec) return self->close("TLS handshake failed: " + ec.message());
        self->ready();
        self->readNow();
    });
}

void TlsConnection::waitRead() {
    stream_.waitRead([self = self()](std::error_code ec) {
        if (self->closed_) return;
        if (ec) return self->close("read failed: " + ec.message());
        self->readNow();
    });
}

void TlsConnection::readNow() {
    for (int i = 0; i < kTlsReadsPerTurn; ++i) {
        std::error_code ec;
        const size_t n = stream_.read(loop_.scratch.data(), loop_.scratch.size(), ec);
        if (readStops(ec)) return;
        received(loop_.scratch.data(), n);
        if (closed_ || closing_) return loop_.flushDirty();
    }
    readOnLater();
}

void TlsConnection::writeOut() {
    // One buffer: TLS seals each write of the stream on its own.
    wbuf_.clear();
    for (const auto& f : inflight_) wbuf_ += f;
    stream_.write(wbuf_.data(), wbuf_.size(), [self = self()](std::error_code ec) {
        std::string().swap(self->wbuf_);  // an idle connection keeps no buffer
        self->wrote(ec);
        self->shrinkIdle();
    });
}

// --- WebSocket ---

template <bool Tls>
WsConnection<Tls>::WsConnection(Loop& loop, uint64_t id, std::string address, tcp::socket socket)
    requires(!Tls)
    : Connection(loop, id, std::move(address)), stream_(std::move(socket)), codec_(size_t(4) + loop.server.options.maxFrameBytes) {}

template <bool Tls>
WsConnection<Tls>::WsConnection(Loop& loop, uint64_t id, std::string address, tcp::socket socket, asio::ssl::context& context)
    requires(Tls)
    : Connection(loop, id, std::move(address)),
      stream_(std::move(socket), context.native_handle()),
      codec_(size_t(4) + loop.server.options.maxFrameBytes) {}

template <bool Tls>
void WsConnection<Tls>::start() {
    if constexpr (Tls) {
        recount();  // the TLS state counts from the accept
        // The TLS and WebSocket handshakes count against the sign-in time like anything else before a sign-in.
        stream_.handshake([self = self()](std::error_code ec) {
            if (self->closed_) return;
            if (ec) return self->close("TLS handshake failed: " + ec.message());
            self->readNow();
        });
    } else {
        std::error_code ec;
        stream_.non_blocking(true, ec);
        readNow();
    }
}

template <bool Tls>
void WsConnection<Tls>::waitRead() {
    auto then = [self = self()](std::error_code ec) {
        if (self->closed_) return;
        if (ec) return self->close("read failed: " + ec.message());
        self->readNow();
    };
    if constexpr (Tls) stream_.waitRead(std::move(then));
    else socket().async_wait(tcp::socket::wait_read, std::move(then));
}

template <bool Tls>
void WsConnection<Tls>::readNow() {
    for (int i = 0; i < (Tls ? kTlsReadsPerTurn : kReadsPerTurn); ++i) {
        std::error_code ec;
        size_t n;
        if constexpr (Tls) n = stream_.read(loop_.scratch.data(), loop_.scratch.size(), ec);
        else n = stream_.read_some(asio::buffer(loop_.scratch), ec);
        if (readStops(ec)) return;
        take(loop_.scratch.data(), n);
        if (closed_ || closing_) return loop_.flushDirty();
        if (!Tls && n < loop_.scratch.size()) {
            loop_.flushDirty();
            return waitRead();
        }
    }
    if constexpr (Tls) {
        readOnLater();
    } else {
        loop_.flushDirty();
        waitRead();
    }
}

template <bool Tls>
void WsConnection<Tls>::take(const char* data, size_t n) {
    heard();
    const bool answered = codec_.answered();
    codec_.consume(data, n, [this](std::string_view m) { return message(m); });
    if (closed_) return;
    if (codec_.ended() && !closing_) {
        closing_ = true;
        endedAt_ = server_.now();
        if (codec_.closeCode() == WebSocketCodec::kTooBig) server_.metrics->hit(LimitHit::FrameBytes);
    }
    if (!answered && codec_.answered()) ready();  // the handshake's answer goes first, then any frames
    recount();
    flush();
    finishIfDone();
}

template <bool Tls>
bool WsConnection<Tls>::message(std::string_view m) {
    const auto* u = reinterpret_cast<const unsigned char*>(m.data());
    if (m.size() < 4 || ((uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3]) != m.size() - 4) {
        codec_.fail(WebSocketCodec::kInvalidData, "a message that does not hold exactly one frame");
        return false;
    }
    // Whole and within the cap (the codec's is the frame cap plus its length): no reader needed.
    return frameIn(m.substr(4)) && !closing_;
}

template <bool Tls>
void WsConnection<Tls>::end(uint16_t code, std::string why) {
    codec_.fail(code, std::move(why));
    closing_ = true;
    endedAt_ = server_.now();
    // In a later handler, as closeSoon promises its callers.
    asio::post(loop_.io, [self = self()] {
        if (self->closed_) return;
        self->flush();
        self->finishIfDone();
    });
}

template <bool Tls>
void WsConnection<Tls>::closeSoon(std::string why) {
    if (closing_ || closed_) return;
    if (!codec_.open()) return Connection::closeSoon(std::move(why));
    end(WebSocketCodec::kPolicy, std::move(why));
}

template <bool Tls>
void WsConnection<Tls>::timeUp(const std::string& why) {
    if (closing_ || !codec_.open()) return close(why);
    end(WebSocketCodec::kPolicy, why);
}

template <bool Tls>
bool WsConnection<Tls>::expired(int64_t now, std::string& why) const {
    if (endedAt_ < 0) return Connection::expired(now, why);
    if (now - endedAt_ <= kCloseWaitMs) return false;
    why = (codec_.why().empty() ? std::string("closed by the peer") : codec_.why()) + "; the close was not taken in time";
    return true;
}

template <bool Tls>
void WsConnection<Tls>::finishIfDone() {
    if (!closed_ && codec_.ended() && !writing_ && !codec_.hasOutput()) close(codec_.why());
}

template <bool Tls>
void WsConnection<Tls>::writeOut() {
    // The codec's bytes, then each frame behind its message header. Asio hands at most 64 buffers to one
    // system call, so small frames are copied together with their headers into one buffer (a header and
    // a frame each would halve what one call takes); a large one (a save) stays where it is. TLS seals
    // each write on its own: everything goes into the one buffer.
    constexpr size_t kCopyUpTo = Tls ? SIZE_MAX : 4096;
    size_t copied = 0;
    for (const auto& f : inflight_) copied += 10 + (f.size() <= kCopyUpTo ? f.size() : 0);
    wbuf_.clear();
    wbuf_.reserve(copied + 256);  // the codec's bytes: a handshake answer, a pong, a close
    wbuf_ += codec_.takeOutput();
    wbuf_.reserve(wbuf_.size() + copied);  // no reallocation below: the buffers point into it
    buffers_.clear();
    size_t run = 0;  // where the bytes not yet in a buffer start
    for (const auto& f : inflight_) {
        char head[10];
        wbuf_.append(head, WebSocketCodec::binaryHeader(head, f.size()));
        if (f.size() <= kCopyUpTo) {
            wbuf_ += f;
            continue;
        }
        buffers_.emplace_back(wbuf_.data() + run, wbuf_.size() - run);
        run = wbuf_.size();
        buffers_.emplace_back(asio::buffer(f));
    }
    if (wbuf_.size() > run) buffers_.emplace_back(wbuf_.data() + run, wbuf_.size() - run);
    auto then = [self = self()](std::error_code ec) {
        if (Tls || self->wbuf_.capacity() > 64 * 1024) std::string().swap(self->wbuf_);  // an idle TLS connection keeps no buffer
        if (self->buffers_.capacity() > 64) std::vector<asio::const_buffer>().swap(self->buffers_);
        self->wrote(ec);
        if (Tls) self->shrinkIdle();
        self->finishIfDone();
    };
    if constexpr (Tls) stream_.write(wbuf_.data(), wbuf_.size(), std::move(then));  // all of it is in wbuf_
    else asio::async_write(stream_, buffers_, [then = std::move(then)](std::error_code ec, size_t) { then(ec); });
}

}  // namespace

// --- Hand-over between threads ---------------------------------------------------------------------------

Loop& ServiceServer::Impl::loopOf(uint64_t id) const { return *loops[(id & (kMaxLoops - 1)) % loops.size()]; }

void ServiceServer::Impl::hand(Loop& l, Item* it) {
    if (l.mail.push(it)) asio::post(l.io, [&l] { l.drain(); });
}

void ServiceServer::Impl::sendFrame(uint64_t conn, std::string frame) {
    Loop& l = loopOf(conn);
    if (current == &l && l.mail.empty()) {  // else after what waits, in order
        if (Connection* c = l.find(conn)) c->queue(std::move(frame));
        return;
    }
    auto* it = new Item;
    it->kind = Item::Kind::Frame;
    it->conn = conn;
    it->text = std::move(frame);
    hand(l, it);
}

void ServiceServer::Impl::relay(uint64_t peer, uint64_t room, std::string frame, int64_t at) {
    if (ClusterLink::remote(peer)) {  // the peer is on another node
        if (!cluster) return;
        if (cluster->relayFrame(peer, room, std::move(frame)) && at > 0 && current)
            current->metrics.relayed(RelayPath::ToBus, steadyNanos() - at);
        return;
    }
    Loop& l = loopOf(peer);
    if (current == &l && l.mail.empty()) {  // else after what waits, in order
        if (Connection* c = l.find(peer)) c->relayed(room, std::move(frame), at);
        return;
    }
    auto* it = new Item;
    it->kind = Item::Kind::Relay;
    it->conn = peer;
    it->room = room;
    it->at = at;
    it->text = std::move(frame);
    hand(l, it);
}

void ServiceServer::Impl::route(uint64_t conn, const RoomService::Route& r) {
    if (ClusterLink::remote(conn)) {
        if (cluster) cluster->route(conn, r);
        return;
    }
    Loop& l = loopOf(conn);
    if (current == &l && l.mail.empty()) {  // else after what waits, in order
        if (Connection* c = l.find(conn)) c->setRoute(r.room, r.peer, r.self);
        return;
    }
    auto* it = new Item;
    it->kind = Item::Kind::Route;
    it->conn = conn;
    it->room = r.room;
    it->peer = r.peer;
    it->text = r.self;
    hand(l, it);
}

void ServiceServer::Impl::presence(uint64_t conn, bool signedIn) {
    Loop& l = loopOf(conn);
    if (current == &l && l.mail.empty()) {  // else after what waits, in order
        if (Connection* c = l.find(conn)) c->setSignedIn(signedIn);
        return;
    }
    auto* it = new Item;
    it->kind = Item::Kind::Presence;
    it->conn = conn;
    it->flag = signedIn;
    hand(l, it);
}

void ServiceServer::Impl::disconnect(uint64_t conn, std::string why) {
    auto* it = new Item;
    it->kind = Item::Kind::Close;
    it->conn = conn;
    it->text = std::move(why);
    hand(loopOf(conn), it);
}

void ServiceServer::Impl::post(uint64_t conn, std::function<void()> work) {
    auto* it = new Item;
    it->kind = Item::Kind::Work;
    it->work = std::move(work);
    hand(loopOf(conn), it);
}

bool ServiceServer::Impl::admit(const std::string& address) {
    std::lock_guard lock(admitMutex);
    if (open.load() >= maxConnections) {
        metrics->hit(LimitHit::Connections);
        log("connection from " + address + " refused: " + std::to_string(maxConnections) + " connections open");
        return false;
    }
    int& n = perAddress[address];
    if (options.maxPerAddress > 0 && n >= options.maxPerAddress) {
        metrics->hit(LimitHit::PerAddress);
        log("connection from " + address + " refused: " + std::to_string(n) + " open from there");
        return false;
    }
    ++n;
    ++open;
    return true;
}

void ServiceServer::Impl::release(const std::string& address) {
    std::lock_guard lock(admitMutex);
    auto it = perAddress.find(address);
    if (it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
    --open;
}

void ServiceServer::Impl::stopAll() {
    stopping = true;
    for (auto& l : loops) l->io.stop();
}

void ServiceServer::Impl::drain() {
    if (draining.exchange(true)) return;
    drainUntil = now() + options.drainTime.count();
    log("draining: no new rooms, players not in a room move to another node");
    for (auto& l : loops) {
        Loop* loop = l.get();
        asio::post(loop->io, [loop] { loop->moveIdle(); });
    }
}

// --- The server ------------------------------------------------------------------------------------------

namespace {

std::string openSslError() {
    const unsigned long e = ERR_get_error();
    if (!e) return "unknown error";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

// Every loop listens on the port (SO_REUSEPORT: the kernel spreads new connections over them), so a
// connection is accepted and served by one loop and its first request read in the same turn. A server
// already on the port is found first: the shared port must not let two servers split its players.
bool listen(ServiceServer::Impl& impl, tcp::endpoint ep, bool ws, std::string& error) {
    const std::string where = ep.address().to_string() + ":" + std::to_string(ep.port());
    std::error_code ec;
    if (ep.port() != 0) {
        tcp::acceptor probe(impl.loops.front()->io);
        probe.open(ep.protocol(), ec);
        if (!ec) probe.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) probe.bind(ep, ec);
        if (ec) {
            error = "cannot listen on " + where + ": " + ec.message();
            return false;
        }
    }
    for (auto& l : impl.loops) {
        auto& a = l->acceptorOf(ws);
        a.open(ep.protocol(), ec);
        if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) a.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true), ec);
        if (!ec) a.bind(ep, ec);
        if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) a.non_blocking(true, ec);
        if (ec) {
            error = "cannot listen on " + where + ": " + ec.message();
            return false;
        }
        ep = a.local_endpoint(ec);  // a port picked for the first is the port of all
        if (l->spare < 0) l->spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        l->armAccept(ws);
    }
    return true;
}

bool makeTlsContext(ServiceServer::Impl& impl, const std::string& cert, const std::string& key, std::string& error) {
    impl.tls.emplace(asio::ssl::context::tls_server);
    SSL_CTX* ctx = impl.tls->native_handle();
    impl.tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                          asio::ssl::context::no_sslv3 | asio::ssl::context::single_dh_use);
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // An idle connection gives its record buffers back (they come again with the next record). The game
    // never resumes a session, so none are kept or handed out as tickets: no ticket under TLS 1.2
    // (SSL_OP_NO_TICKET) nor 1.3 (no tickets sent after the handshake).
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(ctx, 0);
    ERR_clear_error();
    if (SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1) {
        error = "cannot use the certificate " + cert + ": " + openSslError();
        return false;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        error = "cannot use the private key " + key + ": " + openSslError();
        return false;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        error = "the private key " + key + " does not belong to the certificate " + cert;
        return false;
    }
    return true;
}

}  // namespace

ServiceServer::ServiceServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ServiceServer::~ServiceServer() {
    if (!impl_) return;
    impl_->metricsServer.reset();  // it reads the rest
    impl_->stopAll();
    for (auto& l : impl_->loops)
        if (l->thread.joinable()) l->thread.join();
    // The protocol goes first (finishing its store work, whose answers land in stopped loops), then the
    // loops with their connections, then the storage.
    impl_->cluster.reset();
    impl_->protocol.reset();
    impl_->signals.reset();
    impl_->loops.clear();
}

std::unique_ptr<ServiceServer> ServiceServer::start(const Options& o, std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->options = o;
    impl->now = o.clock ? o.clock : steadyMs;
    if (!o.tlsCert.empty() || !o.tlsKey.empty()) {
        if (o.tlsCert.empty() || o.tlsKey.empty()) {
            error = "TLS needs both a certificate and its private key";
            return nullptr;
        }
        if (!makeTlsContext(*impl, o.tlsCert, o.tlsKey, error)) return nullptr;
    }
    const rlim_t descriptors = raiseDescriptorLimit();
    impl->descriptorLimit = int(std::min<rlim_t>(descriptors, 1 << 30));
    const int room = descriptors > rlim_t(2 * kReservedDescriptors) ? int(std::min<rlim_t>(descriptors - kReservedDescriptors, 1 << 30)) : 16;
    // A cap set by hand may pass what the descriptors allow; accepting then backs off when they run out.
    impl->maxConnections = o.maxConnections > 0 ? o.maxConnections : room;

    std::error_code ec;
    if (!o.dataDir.empty()) std::filesystem::create_directories(o.dataDir, ec);
    const std::string path = (std::filesystem::path(o.dataDir.empty() ? "." : o.dataDir) / kDatabaseFile).string();
    impl->storage = o.openStorage ? o.openStorage(error) : StorageThreads::open(path, error, o.core);
    if (!impl->storage) return nullptr;
    if (!o.contentDir.empty() && !impl->storage->core().loadContent(o.contentDir, error)) return nullptr;
    const unsigned n = std::clamp(o.threads ? o.threads : usableCores(), 1u, kMaxLoops);
    impl->metrics = std::make_unique<ServerMetrics>(n);
    impl->storage->setMetrics(&impl->metrics->registry());
    impl->storage->start();

    for (unsigned i = 0; i < n; ++i) impl->loops.push_back(std::make_unique<Loop>(*impl, i));

    Impl* raw = impl.get();
    impl->protocol = std::make_unique<ServiceProtocol>(*impl->storage, [raw](uint64_t id, const json& e) {
        if (ClusterLink::remote(id)) {  // a player of another node, in a room hosted here
            if (raw->cluster) raw->cluster->push(id, e);
            return;
        }
        raw->sendFrame(id, FrameReader::encode(e));
    });
    // The daily key: the operator's file (the same for every node of several), or one of this data folder
    // made on the first start.
    const bool ownKey = o.dailyKeyFile.empty();
    const std::string keyPath =
        ownKey ? (std::filesystem::path(o.dataDir.empty() ? "." : o.dataDir) / DailySecret::kFile).string() : o.dailyKeyFile;
    auto secret = DailySecret::load(keyPath, ownKey, error);
    if (!secret) return nullptr;
    impl->protocol->setDaily(std::make_shared<const DailySecret>(*secret));
    impl->protocol->setPost([raw](uint64_t id, std::function<void()> work) { raw->post(id, std::move(work)); });
    impl->protocol->setDisconnect([raw](uint64_t id) { raw->disconnect(id, "session ended"); });
    impl->protocol->rooms().setRouteHook([raw](uint64_t id, const RoomService::Route& r) { raw->route(id, r); });
    impl->protocol->rooms().setPresenceHook([raw](uint64_t id, bool on) { raw->presence(id, on); });
    if (o.joinCluster) {
        ClusterLink::Hooks hooks;
        // The cluster's room work runs on the first loop, in the order it was handed in.
        hooks.post = [raw](std::function<void()> work) { raw->post(0, std::move(work)); };
        hooks.push = [raw](uint64_t id, const json& e) { raw->sendFrame(id, FrameReader::encode(e)); };
        // Stamped as come from the bus (RelayPath::FromBus).
        hooks.relay = [raw](uint64_t id, uint64_t roomId, std::string frame) { raw->relay(id, roomId, std::move(frame), -steadyNanos()); };
        hooks.route = [raw](uint64_t id, const RoomService::Route& r) { raw->route(id, r); };
        for (auto& l : impl->loops) hooks.loops.push_back(&l->io);
        hooks.loopOf = [raw](uint64_t id) { return raw->loopOf(id).index; };
        impl->cluster = o.joinCluster(*impl->storage, *impl->protocol, std::move(hooks), error);
        if (!impl->cluster) return nullptr;
        impl->protocol->setCluster(impl->cluster.get());
    } else {
        impl->protocol->voidUnfinishedDuels();
    }

    const auto address = asio::ip::make_address(o.bind, ec);
    if (ec) {
        error = "not an address: " + o.bind;
        return nullptr;
    }
    if (!listen(*impl, tcp::endpoint(address, o.port), false, error)) return nullptr;
    if (o.wsPort >= 0 && !listen(*impl, tcp::endpoint(address, uint16_t(o.wsPort)), true, error)) return nullptr;
    Loop& first = *impl->loops.front();
    if (o.stopOnSignals) {
        impl->signals.emplace(first.io, SIGINT, SIGTERM, SIGUSR1);
        struct Waiter {
            Impl* raw;
            void operator()(std::error_code ec, int signal) const {
                if (ec) return;
                if (signal != SIGUSR1) return raw->stopAll();
                raw->drain();
                raw->signals->async_wait(*this);  // a SIGTERM still stops a draining node at once
            }
        };
        impl->signals->async_wait(Waiter{raw});
    }
    std::unique_ptr<ServiceServer> server(new ServiceServer(std::move(impl)));
    raw->metrics->publish(*server, raw->protocol->rooms());
    if (o.metricsPort >= 0) {
        MetricsServer::Options mo;
        mo.bind = o.metricsBind;
        mo.port = uint16_t(o.metricsPort);
        // Ready for players only while the store and the bus (for a node of several) answer.
        raw->metricsServer = MetricsServer::start(
            mo, raw->metrics->registry(),
            [raw](std::string& why) {
                if (raw->draining) {
                    why = "draining";
                    return false;
                }
                // Full before the descriptors run out, so that the balancer sends new players elsewhere
                // while this node can still serve the ones it has.
                if (const int64_t open = raw->open.load(); open * 100 >= int64_t(raw->maxConnections) * 95) {
                    why = "full: " + std::to_string(open) + " of " + std::to_string(raw->maxConnections) + " connections";
                    return false;
                }
                if (!raw->storage->reachable()) {
                    why = "the store is out of reach";
                    return false;
                }
                return !raw->cluster || raw->cluster->ready(&why);
            },
            error);
        if (!raw->metricsServer) return nullptr;
    }
    return server;
}

uint16_t ServiceServer::port() const {
    std::error_code ec;
    auto ep = impl_->loops.front()->acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

int ServiceServer::wsPort() const {
    if (impl_->options.wsPort < 0) return -1;
    std::error_code ec;
    auto ep = impl_->loops.front()->wsAcceptor.local_endpoint(ec);
    return ec ? -1 : ep.port();
}

unsigned ServiceServer::threads() const { return static_cast<unsigned>(impl_->loops.size()); }

bool ServiceServer::tls() const { return impl_->tls.has_value(); }

int ServiceServer::connections() const { return impl_->open.load(); }

void ServiceServer::run() {
    if (impl_->stopping) return;
    for (size_t i = 1; i < impl_->loops.size(); ++i) {
        Loop* l = impl_->loops[i].get();
        l->thread = std::thread([l] { l->run(); });
    }
    impl_->loops.front()->run();
    impl_->stopAll();
    for (auto& l : impl_->loops)
        if (l->thread.joinable()) l->thread.join();
}

ClusterLink* ServiceServer::cluster() const { return impl_->cluster.get(); }

StorageThreads& ServiceServer::storage() const { return *impl_->storage; }

MetricsRegistry& ServiceServer::metrics() const { return impl_->metrics->registry(); }

uint16_t ServiceServer::metricsPort() const { return impl_->metricsServer ? impl_->metricsServer->port() : 0; }

void ServiceServer::stop() { impl_->stopAll(); }

void ServiceServer::drain() { impl_->drain(); }

bool ServiceServer::draining() const { return impl_->draining; }

}  // namespace qv::services
