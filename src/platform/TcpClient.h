#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ServiceSlot.h"

namespace qv {

// Time limits of one exchange; each step that waits on the network ends in failure when its limit passes.
struct TcpLimits {
    std::chrono::milliseconds lookup{5000};
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds reply{5000};  // sending the request and the first bytes of the answer
};

// One request-and-answer over a fresh TCP connection.
struct TcpRequest {
    std::string host;  // a name or an IPv4 address; the first IPv4 address found is used
    uint16_t port = 0;
    std::string bytes;
    size_t maxReply = 1024;
    TcpLimits limits;
};

struct TcpResult {
    // The step that went wrong; None when the exchange ran to the end (the reply may still be empty).
    enum class Failure { None, Lookup, Connect, Send, Receive };
    Failure failure = Failure::None;
    std::string error;  // what went wrong, for the log
    std::string reply;  // the bytes of the one read, at most maxReply
    bool ok() const { return failure == Failure::None; }
};

// Plain TCP for the game's one-shot exchanges (support messages). The network work runs off the main loop;
// `done` is called exactly once, on the main loop, in a frame later than the one that asked.
class TcpClient : public ServiceSlot<TcpClient> {
public:
    using Done = std::function<void(TcpResult)>;
    virtual ~TcpClient() = default;

    // Connects, sends the bytes, reads the reply once, then shuts the connection down and closes it.
    virtual void exchange(TcpRequest request, Done done) = 0;

    // instance(): the active client, or null when the game has no network.
};

}  // namespace qv
