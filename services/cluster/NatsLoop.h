#pragma once
#include <nats/nats.h>

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qv::services {

// Runs one NATS connection on an Asio event loop (libnats' external event loop hooks): the loop's
// thread reads and writes the connection's socket, so no reader thread of the library wakes for a
// message, and what one turn of the loop publishes goes out in one write at the end of that turn.
//
// The library calls the hooks from any thread (a publisher's, its reconnecting and timer threads), with
// the connection's lock held: they only post to the loop. The socket is read through a duplicate of its
// descriptor, so the library may close its own at any moment (a disconnect) without the loop ever
// waiting on a number the system has handed to another socket.
//
// After each read `afterRead` runs on the loop (the bus polls its subscriptions there).
//
// What is published through publish() waits for the end of the loop's turn, and at least kLinger after
// the last write: the messages of that time for one subject go as one NATS message (a batch, see
// MessageBus.h), all of them in one write. A loop that wakes for each of a few thousand messages a
// second would otherwise write, and wake its peer's loop, once per message.
class NatsLoop : public std::enable_shared_from_this<NatsLoop> {
public:
    explicit NatsLoop(asio::io_context& io) : io_(io) {}
    ~NatsLoop();

    // Before connecting: the hooks and this object as the library's "loop".
    void install(natsOptions* opts);
    void afterRead(std::function<void()> f) { afterRead_ = std::move(f); }
    static constexpr std::chrono::microseconds kLinger{1000};
    // Any thread; the order of one subject's messages is the order of these calls.
    void publish(const std::string& subject, std::string_view data);
    // Any thread: what waits goes to the library now.
    void flushOut();
    // The loop must not run any more (stopped, or this is its thread): drops the socket. Writes what the
    // connection still buffers first, so that closing it does not wait for a loop that no longer turns.
    void shutDown(natsConnection* nc);

private:
    static natsStatus attach(void** userData, void* loop, natsConnection* nc, natsSock socket);
    static natsStatus read(void* userData, bool add);
    static natsStatus write(void* userData, bool add);
    static natsStatus detach(void* userData);

    // On the loop's thread only.
    void adopt(int fd, uint64_t generation);
    void drop();
    void armRead();
    void readNow();
    void armWrite();
    void arm(asio::posix::stream_descriptor::wait_type what, bool& armed, void (NatsLoop::*then)());
    void writeNow();
    void flushDue();

    asio::io_context& io_;
    std::function<void()> afterRead_;
    std::atomic<natsConnection*> nc_{nullptr};
    std::atomic<uint64_t> generation_{0};  // one per attach: a later socket makes earlier work moot
    std::atomic<bool> wantWrite_{false};
    std::atomic<bool> writePosted_{false};
    std::atomic<bool> closed_{false};
    struct Out {
        std::string subject;
        std::string data;  // one message as it is, or a batch
        int count = 0;
    };
    std::mutex outMutex_;
    std::vector<Out> out_;
    std::atomic<bool> flushScheduled_{false};
    std::atomic<int64_t> lastFlushNs_{0};
    // The loop's thread only.
    std::unique_ptr<asio::steady_timer> linger_;
    std::unique_ptr<asio::posix::stream_descriptor> sock_;
    uint64_t sockGeneration_ = 0;
    bool reading_ = false, writeWaiting_ = false;
};

}  // namespace qv::services
