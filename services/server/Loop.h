#pragma once
// One event loop of qorvex-services: its thread, its connections, the mailbox other threads hand it work
// through, its sweep of the time limits and its own accepting on the shared ports (Listen.cpp).
#include <unistd.h>

#include <asio.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "services/server/Connection.h"
#include "services/server/ServerImpl.h"

namespace qv::services::net {

// Connection ids carry the index of their loop in the low byte, so any thread finds the loop of an id.
constexpr unsigned kLoopBits = 8;
constexpr unsigned kMaxLoops = 1u << kLoopBits;
// Each loop reads into one buffer of this size, shared by its connections.
constexpr size_t kReadChunk = 64 * 1024;

// Something handed to a loop by another thread.
struct Item {
    enum class Kind : uint8_t { Frame, Relay, Route, Presence, Close, Work, Relays };
    std::atomic<Item*> next{nullptr};
    Kind kind = Kind::Frame;
    bool flag = false;
    uint64_t conn = 0;
    uint64_t room = 0;
    uint64_t peer = 0;
    int64_t at = 0;    // a relayed message's arrival (Connection::queue)
    std::string text;  // a frame, a participant id, a reason; Relays: records (Loop::takeRelays)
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

// The loop whose thread this is; null on other threads.
extern constinit thread_local Loop* current;

struct Loop {
    Loop(ServiceServer::Impl& s, unsigned i)
        : server(s),
          index(i),
          metrics(s.metrics->loop(i)),
          acceptor(io),
          wsAcceptor(io),
          acceptPause(io),
          wsAcceptPause(io),
          sweep(io),
          epollWatch(io) {}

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
    // Relayed messages for players on other loops, gathered per loop while a handler runs and handed over
    // as one item each when it is done (flushDirty): one allocation and one hand-over for all that one
    // read relays there, rather than one per message. Indexed by the other loop's index.
    std::vector<std::string> relaysOut;
    std::vector<unsigned> relaysPending;  // indexes of relaysOut with records
    // Appends a relayed message for `peer` (a player of loop `to`) to what goes there.
    void relayTo(Loop& to, uint64_t peer, uint64_t room, std::string_view senderId, bool reliable, std::string_view data,
                 int64_t at);
    // Hands what was gathered for `to` (all loops: null) over now.
    void handRelays(Loop* to);
    // On the receiving loop: each record of a Relays item to its connection.
    void takeRelays(const std::string& records);
    std::thread thread;

    ~Loop() {
        if (spare >= 0) ::close(spare);
    }
    // The epoll set made and watched; false when the system refuses one.
    bool open(std::string& error);

    // The loop's own epoll set, for the sockets it reads and writes itself (PlainConnection): each is
    // registered once, edge-triggered, and the set is one descriptor in Asio's reactor.
    int epoll = -1;
    asio::posix::stream_descriptor epollWatch;
    // Adds `fd` for `id` (in and out, edge-triggered); false when epoll refuses it.
    bool watch(int fd, uint64_t id);
    void armEpoll();
    void pollSockets();

    Connection* find(uint64_t id) {
        auto it = conns.find(id);
        return it == conns.end() ? nullptr : it->second.get();
    }

    void run();
    void drain();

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
        if (!relaysPending.empty()) handRelays(nullptr);
        if (dirty.empty()) return;
        auto list = std::move(dirty);
        dirty.clear();
        for (auto& c : list) {
            c->dirty_ = false;
            c->flush();
        }
    }

    void apply(Item& it);
    void armSweep();
    void moveIdle();

    // --- Accepting (Listen.cpp) ---

    tcp::acceptor& acceptorOf(bool ws) { return ws ? wsAcceptor : acceptor; }
    void armAccept(bool ws);
    void acceptReady(bool ws);
    // Out of descriptors: refuses what waits (with the spare descriptor, so each peer hears a close
    // rather than hanging in the backlog), then rests.
    void shed(bool ws, const std::string& why);
    void admit(tcp::socket s, bool ws);
};

}  // namespace qv::services::net
