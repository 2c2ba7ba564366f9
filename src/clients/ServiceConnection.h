#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv {

// TLS for the link to qorvex-services: the server's certificate must be valid for the host name (or IP
// address) and signed by an authority of the system's store, or of `caFile` (PEM) when one is given.
struct ServiceSecurity {
    bool tls = false;
    std::string caFile;
};

// The network client's link to qorvex-services: one TCP connection, or TLS over it, run by its own
// thread (Asio), opened when the first request needs it and again on the first request after it was
// lost. Every request gets exactly one reply: the server's answer, or TimedOut when its time limit
// passes, or Failed when the connection could not be made or was lost. Replies and server events are
// handed to `sink` on the network thread, in the order they arrived; the owner moves them to the main
// loop.
class ServiceConnection {
public:
    struct Reply {
        enum class Kind { Answer, TimedOut, Failed } kind = Kind::Failed;
        nlohmann::json body;  // the answer (Answer only)
        // Failed only: why, and whether it was because the server's certificate could not be trusted.
        std::string error;
        bool untrusted = false;
    };
    using OnReply = std::function<void(const Reply&)>;
    // Server events; {"event":"connectionLost"} when an open connection closes.
    using OnEvent = std::function<void(const nlohmann::json&)>;
    using Sink = std::function<void(std::function<void()>)>;

    using Security = ServiceSecurity;

    // While the connection is open and nothing else went out for this long, a ping without an id goes,
    // so that the server does not close the connection as idle.
    static constexpr std::chrono::milliseconds kHeartbeat{30000};

    ServiceConnection(std::string host, uint16_t port, std::chrono::milliseconds timeLimit, Sink sink, OnEvent onEvent,
                      std::chrono::milliseconds heartbeat = kHeartbeat, Security security = {})
        : ServiceConnection(std::vector<std::pair<std::string, uint16_t>>{{std::move(host), port}}, timeLimit, std::move(sink),
                            std::move(onEvent), heartbeat, std::move(security)) {}
    // Several servers (the nodes of one cluster): each new connection tries them in turn, from the one
    // after the server it lost, until one takes it.
    ServiceConnection(std::vector<std::pair<std::string, uint16_t>> servers, std::chrono::milliseconds timeLimit, Sink sink,
                      OnEvent onEvent, std::chrono::milliseconds heartbeat = kHeartbeat, Security security = {});
    ~ServiceConnection();  // fails what is outstanding and stops the thread
    ServiceConnection(const ServiceConnection&) = delete;
    ServiceConnection& operator=(const ServiceConnection&) = delete;

    // Thread-safe. Without `done` the request is sent without an id and gets no answer (relayed messages).
    void request(nlohmann::json message, OnReply done);
    // Sent first on every new connection, before anything queued (a session resume); none: nothing.
    void setGreeting(std::optional<nlohmann::json> greeting);
    // Closes the connection now, as a lost network would.
    void drop();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qv
