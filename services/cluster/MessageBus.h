#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace asio {
class io_context;
}

namespace qv::services {

// Carries messages between the nodes of a cluster (NATS). A node subscribes to the subjects of what it
// hosts and publishes to the subjects of what others host; messages of one publisher on one subject
// arrive in the order they were sent. Handlers run on the bus's delivery threads, never the caller's.
//
// A bus made on event loops has one connection per loop, a lane: what is published on a lane goes out
// from its loop, and a lane's subscriptions (subscribeOnLane) run on its loop, right after the read that
// brought their messages, without a thread in between. Order holds per lane and subject.
class MessageBus {
public:
    using Handler = std::function<void(std::string_view subject, std::string_view data)>;
    virtual ~MessageBus() = default;

    // False when the message could not be handed to the bus (disconnected and its buffer full).
    virtual bool publish(const std::string& subject, std::string_view data) = 0;
    // A subscription id, or 0 when the bus refused it. With a `queueGroup`, each message goes to one
    // subscriber of the group only (work sharing between nodes).
    virtual uint64_t subscribe(const std::string& subject, Handler handler, const std::string& queueGroup = {}) = 0;
    virtual void unsubscribe(uint64_t id) = 0;
    // Lanes (one without loops): publishing on one, and a subscription whose handler runs on its loop
    // (on a bus without loops, on the delivery threads like any other).
    virtual unsigned lanes() const { return 1; }
    virtual bool onLoops() const { return false; }
    virtual bool publish(unsigned /*lane*/, const std::string& subject, std::string_view data) { return publish(subject, data); }
    virtual uint64_t subscribeOnLane(unsigned /*lane*/, const std::string& subject, Handler handler) {
        return subscribe(subject, std::move(handler));
    }
    // Waits until the bus has seen everything sent so far (so a new subscription is in force); false on time-out.
    virtual bool flush(int timeoutMs) = 0;
    // Whether the link to the bus is up now, and how often it came back after a loss.
    virtual bool connected() const = 0;
    virtual uint64_t reconnects() const = 0;
};

// Connects to a NATS server (`nats://HOST:PORT`, several separated by commas). It reconnects by itself
// after a loss, forever; `onState` hears every change (true: up again). Null with `error` set when the
// first connection cannot be made.
// `tls://HOST:PORT` speaks TLS: the server's certificate must be signed by an authority of the system's
// store or of `caFile` (PEM) when one is given, and name the host (or IP address) of the URL. A server
// that asks for TLS gets it under `nats://` too, with the same checks.
// `credentialsFile` (`user=NAME` and `password=SECRET` lines, or a `seed=SU…` line: an NKey user seed)
// signs in to a server that requires it (`authorization` in its configuration); its contents are never
// logged.
// With `loops`, one connection per loop, read and written there (the loops must have stopped, or never
// run, when the bus goes; until they run, nothing goes out, so flush() would wait in vain). The bus is up
// while every lane is; `onState` hears the first loss and the moment all are back. A TLS bus (tls://, or
// `caFile`) stays on the library's threads whatever `loops` says: name a bus that requires TLS tls://.
std::unique_ptr<MessageBus> connectNats(const std::string& url, const std::string& name, std::string& error,
                                        std::function<void(bool up)> onState = {}, const std::string& caFile = {},
                                        const std::string& credentialsFile = {}, std::vector<asio::io_context*> loops = {});

}  // namespace qv::services
