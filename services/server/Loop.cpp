/*
 * Runs each event loop and carries work between loops. Socket events come through a private epoll
 * set that Asio watches as one descriptor; pollSockets looks up each connection by id and flushes
 * the gathered output after the batch. The Impl functions act at once when already on the
 * connection's loop with nothing in its mailbox, and otherwise queue an Item that drain and apply
 * handle on that loop's thread. A connection map is touched only by its own loop, which is why
 * other threads post or hand over. A repeating sweep enforces time limits and, during a server
 * drain, decides when to stop.
 */
#include "services/server/Loop.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <string>
#include <utility>
#include <vector>

#include "services/ClusterLink.h"
#include "services/RelayFrame.h"
#include "services/RoomService.h"
#include "services/ServerMetrics.h"
#include "services/ServiceProtocol.h"

namespace qv::services {

namespace net {

constinit thread_local Loop* current = nullptr;

// On failure `epoll` is left at -1 and `error` says why. errno is read only when epoll_create1
// failed, because in that case assign was not called.
bool Loop::open(std::string& error) {
    epoll = ::epoll_create1(EPOLL_CLOEXEC);
    std::error_code ec;
    if (epoll >= 0) epollWatch.assign(epoll, ec);
    if (epoll < 0 || ec) {
        error = "cannot make an epoll set: " + (ec ? ec.message() : std::string(std::strerror(errno)));
        // When assign fails, epollWatch has not taken the descriptor, so it is closed here.
        if (epoll >= 0 && ec) ::close(epoll);
        epoll = -1;
        return false;
    }
    armEpoll();
    return true;
}

bool Loop::watch(int fd, uint64_t id) {
    epoll_event ev{};
    // Edge-triggered: an event comes when readiness changes, not for as long as it lasts. A
    // connection that stops reading before the socket would block must arrange its own next read.
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = id;
    return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev) == 0;
}

void Loop::armEpoll() {
    // One wait gives one callback, so pollSockets has to arm again after each batch. An error,
    // such as cancellation, ends the chain.
    epollWatch.async_wait(asio::posix::descriptor_base::wait_read, [this](std::error_code ec) {
        if (!ec) pollSockets();
    });
}

void Loop::pollSockets() {
    constexpr int kMax = 256;
    epoll_event events[kMax];
    // The zero timeout keeps this from blocking the loop. On failure n is -1: the walk is skipped
    // and the watch is armed again.
    const int n = ::epoll_wait(epoll, events, kMax, 0);
    for (int i = 0; i < n; ++i) {
        // By id, not by pointer: a connection closed by an earlier event of this batch is gone.
        auto it = conns.find(events[i].data.u64);
        if (it == conns.end()) continue;
        const std::shared_ptr<Connection> c = it->second;  // it may close meanwhile
        c->polled(events[i].events);
    }
    flushDirty();
    // A full batch may have left events behind that the set raises no new edge for: they come next turn.
    if (n == kMax) asio::post(io, [this] { pollSockets(); });
    else armEpoll();
}

namespace {

// A Relays record: the peer, the room, the arrival, then the message's whole frame.
struct RelayHead {
    // Three 8-byte fields, 24 bytes in all, copied as raw memory. That is enough because records
    // only pass between threads of one process.
    uint64_t peer, room;
    int64_t at;
};

}  // namespace

// Runs on the sending loop. An empty buffer means that `to` is not yet in relaysPending, so each
// loop is listed once however many messages are gathered for it. If `dirty` already holds
// connections, markDirty has posted a flush and no second one is needed.
void Loop::relayTo(Loop& to, uint64_t peer, uint64_t room, std::string_view senderId, bool reliable, std::string_view data,
                   int64_t at) {
    if (relaysOut.size() != server.loops.size()) relaysOut.resize(server.loops.size());
    std::string& out = relaysOut[to.index];
    if (out.empty()) {
        relaysPending.push_back(to.index);
        if (!flushPosted && dirty.empty()) {  // a handler that does not flush when it is done
            flushPosted = true;
            asio::post(io, [this] {
                flushPosted = false;
                flushDirty();
            });
        }
    }
    const RelayHead head{peer, room, at};
    out.append(reinterpret_cast<const char*>(&head), sizeof head);
    relay::appendMessageFrame(out, senderId, reliable, data);
}

void Loop::handRelays(Loop* to) {
    auto handOne = [this](unsigned i) {
        auto* it = new Item;
        it->kind = Item::Kind::Relays;
        // The swap moves the records out and leaves an empty string behind, which relayTo reads as
        // nothing pending.
        it->text.swap(relaysOut[i]);
        server.hand(*server.loops[i], it);
    };
    if (to) {
        if (relaysOut.size() <= to->index || relaysOut[to->index].empty()) return;
        std::erase(relaysPending, to->index);
        return handOne(to->index);
    }
    // Walking the list is sound because hand() does not call back into handRelays for an item of
    // kind Relays.
    for (unsigned i : relaysPending) handOne(i);
    relaysPending.clear();
}

void Loop::takeRelays(const std::string& records) {
    std::string_view rest(records);
    while (rest.size() >= sizeof(RelayHead) + 4) {
        RelayHead head;
        // Records lie back to back at any alignment, so the head is copied out rather than read in
        // place.
        std::memcpy(&head, rest.data(), sizeof head);
        rest.remove_prefix(sizeof head);
        const auto* u = reinterpret_cast<const unsigned char*>(rest.data());
        // The frame starts with its big-endian payload length: bytes 0, 0, 1, 44 give 300, so n is
        // 304 and the whole record takes 24 + 304 = 328 bytes. A record whose peer has gone is
        // still stepped over, to reach the next one.
        const size_t n = 4 + ((size_t(u[0]) << 24) | (size_t(u[1]) << 16) | (size_t(u[2]) << 8) | u[3]);
        if (Connection* c = find(head.peer)) c->relayed(head.room, rest.substr(0, n), head.at);
        rest.remove_prefix(n);
    }
}

void Loop::run() {
    current = this;
    // Without the guard io.run() would return as soon as nothing was pending; with it, the loop
    // runs until stopAll stops the context.
    auto guard = asio::make_work_guard(io);
    armSweep();
    io.run();
    current = nullptr;
}

void Loop::drain() {
    // The flag is cleared before the first pop. Were it cleared after the last one, an item pushed
    // in between would find the flag still set, post no drain and lie there until some later push.
    mail.draining();
    while (Item* it = mail.pop()) {
        apply(*it);
        delete it;
    }
    flushDirty();
}


void Loop::apply(Item& it) {
    // Work runs even if its connection has closed, since `conn` only picked the loop; the work
    // must look the connection up itself if it needs it.
    if (it.kind == Item::Kind::Work) {
        if (it.work) it.work();
        return;
    }
    if (it.kind == Item::Kind::Relays) return takeRelays(it.text);
    Connection* c = find(it.conn);
    if (!c) return;  // closed meanwhile
    switch (it.kind) {
        case Item::Kind::Frame: return c->queue(std::move(it.text));
        case Item::Kind::Relay: return c->relayed(it.room, std::move(it.text), it.at);
        case Item::Kind::Route: return c->setRoute(it.room, it.peer, std::move(it.text));
        case Item::Kind::Presence: return c->setSignedIn(it.flag);
        case Item::Kind::Close: return c->closeSoon(std::move(it.text));
        case Item::Kind::Work: return;
        case Item::Kind::Relays: return;
    }
}

void Loop::armSweep() {
    sweep.expires_after(server.options.sweepEvery);
    sweep.async_wait([this](std::error_code ec) {
        if (ec) return;
        const int64_t now = server.now();
        if (server.draining) {
            moveIdle();
            // A refereed duel whose players are away (their grace time) or on other nodes is still this
            // node's to finish: leaving with it would void it.
            const bool empty = server.open.load() == 0 && server.protocol->referee().running() == 0;
            // Only loop 0 decides, on counts that cover the whole server. Returning here leaves
            // the sweep unarmed.
            if (index == 0 && (empty || now >= server.drainUntil.load())) {
                log(empty ? "drained: no connection left" : "drain time up: stopping");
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

// Runs when a drain begins and again at each sweep while it lasts, so a connection that could not
// be moved earlier gets another chance.
void Loop::moveIdle() {
    for (auto& [id, c] : conns) c->moveIfDraining();
    flushDirty();
}

}  // namespace net

using namespace net;

// --- Hand-over between threads ---------------------------------------------------------------------------

Loop& ServiceServer::Impl::loopOf(uint64_t id) const { return *loops[(id & (kMaxLoops - 1)) % loops.size()]; }

// Takes ownership of `it`: the receiving loop deletes it after apply, so it must not be touched
// once pushed. Only the first push since the last drain posts a wake-up; a hundred quick pushes
// can cost one.
void ServiceServer::Impl::hand(Loop& l, Item* it) {
    // What this loop gathered for `l` goes first, in the order it was relayed.
    if (current && it->kind != Item::Kind::Relays && !current->relaysPending.empty()) current->handRelays(&l);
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
        // Timed only if the cluster link accepted the frame, an arrival time was given and this is
        // a loop's thread, as the metrics belong to a loop.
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

void ServiceServer::Impl::relayMessage(uint64_t peer, uint64_t room, std::string_view senderId, bool reliable,
                                       std::string_view data, int64_t at) {
    if (!ClusterLink::remote(peer)) {
        Loop& l = loopOf(peer);
        if (current == &l && l.mail.empty()) {  // else after what waits, in order
            if (Connection* c = l.find(peer)) c->relayedMessage(room, senderId, reliable, data, at);
            return;
        }
        // If `current` is `l` itself but its mailbox holds items, this is passed over and relay()
        // queues the frame behind them.
        if (current && current != &l) return current->relayTo(l, peer, room, senderId, reliable, data, at);
    }
    relay(peer, room, relay::messageFrame(senderId, reliable, data), at);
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

// Goes through the mailbox even from the connection's own loop, so the close never happens inside
// the caller's call.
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


void ServiceServer::Impl::stopAll() {
    stopping = true;
    // Stopping a context is allowed from any thread. Each run() returns after the handler in
    // progress, and handlers still queued do not run.
    for (auto& l : loops) l->io.stop();
}

void ServiceServer::Impl::drain() {
    // Only the first call has an effect; later ones neither extend the deadline nor log again.
    if (draining.exchange(true)) return;
    drainUntil = now() + options.drainTime.count();
    metrics->setDraining(true);
    log("draining: no new rooms, players not in a room move to another node");
    for (auto& l : loops) {
        Loop* loop = l.get();
        // Posted, because `conns` may only be walked on its own loop's thread.
        asio::post(loop->io, [loop] { loop->moveIdle(); });
    }
}

}  // namespace qv::services
