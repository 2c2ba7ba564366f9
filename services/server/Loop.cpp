#include "services/server/Loop.h"

#include <string>
#include <utility>
#include <vector>

#include "services/ClusterLink.h"
#include "services/RoomService.h"
#include "services/ServerMetrics.h"
#include "services/ServiceProtocol.h"

namespace qv::services {

namespace net {

constinit thread_local Loop* current = nullptr;

void Loop::run() {
    current = this;
    auto guard = asio::make_work_guard(io);
    armSweep();
    io.run();
    current = nullptr;
}

void Loop::drain() {
    mail.draining();
    while (Item* it = mail.pop()) {
        apply(*it);
        delete it;
    }
    flushDirty();
}


void Loop::apply(Item& it) {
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

void Loop::moveIdle() {
    for (auto& [id, c] : conns) c->moveIfDraining();
    flushDirty();
}

}  // namespace net

using namespace net;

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


void ServiceServer::Impl::stopAll() {
    stopping = true;
    for (auto& l : loops) l->io.stop();
}

void ServiceServer::Impl::drain() {
    if (draining.exchange(true)) return;
    drainUntil = now() + options.drainTime.count();
    metrics->setDraining(true);
    log("draining: no new rooms, players not in a room move to another node");
    for (auto& l : loops) {
        Loop* loop = l.get();
        asio::post(loop->io, [loop] { loop->moveIdle(); });
    }
}

}  // namespace qv::services
