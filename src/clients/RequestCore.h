#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "clients/ServiceConnection.h"

namespace qv {

// What the desktop's and the page's links to qorvex-services do alike: requests get ids and a time
// limit and are matched to their answers; frames wait while the link opens, behind the session
// greeting; a quiet link sends a ping; several servers are tried in turn; a lost link fails what is
// outstanding; a draining server's "move" opens the next server at once. The bytes travel by a
// Transport (Asio sockets, or the browser's WebSocket), which also gives the timers. Everything runs
// on one thread: the transport's.
class RequestCore {
public:
    using Reply = ServiceConnection::Reply;

    class Transport {
    public:
        virtual ~Transport() = default;
        // Starts a connection to one server. It ends in the core's opened(), ended() (this server cannot
        // be reached: the next is tried) or refused() (no server will do: the core stops trying).
        virtual void connect(const std::string& host, uint16_t port) = 0;
        // Writes one frame on the open link; a failure comes back as ended().
        virtual void write(std::string frame) = 0;
        // Closes the link; nothing of it reaches the core afterwards.
        virtual void close() = 0;
        // Calls `fire` once after `delay` unless cancelled first; ids are never 0.
        virtual int startTimer(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
        virtual void cancelTimer(int id) = 0;
    };

    struct Options {
        std::vector<std::pair<std::string, uint16_t>> servers;
        std::chrono::milliseconds limit{};      // on every request, and on opening each server
        std::chrono::milliseconds heartbeat{};  // quiet this long while open: a ping goes
        ServiceConnection::Sink sink;
        ServiceConnection::OnEvent onEvent;
    };

    RequestCore(Transport& transport, Options options);

    // Without `done` the message goes without an id and gets no answer.
    void request(nlohmann::json message, ServiceConnection::OnReply done);
    void setGreeting(std::optional<nlohmann::json> greeting) { greeting_ = std::move(greeting); }
    // Closes the link now, as a lost network would.
    void drop();
    // Closes the link and fails everything outstanding, telling nobody (the owner is going away).
    void shutdown();

    // From the transport.
    void opened();
    void received(nlohmann::json message);
    // The link or the attempt ended: while opening, the next server is tried; once open, it was lost.
    void ended(const std::string& why);
    // Stops trying: every outstanding request fails with `why`.
    void refused(const std::string& why, bool untrusted);

    bool open() const { return link_ == Link::Open; }
    // The server in use or tried last, as "host:port".
    std::string where() const;

private:
    enum class Link { Closed, Opening, Open };
    struct Pending {
        ServiceConnection::OnReply done;
        int timer = 0;
    };

    void reply(int64_t id, Reply r);
    void openFirst();
    void next(const std::string& why);
    void tryServer();
    void write(std::string frame);
    void armBeat();
    void fail(const std::string& why, bool wasOpen, bool untrusted = false);
    void failAll(const std::string& why = {}, bool untrusted = false);
    void close();

    Transport& transport_;
    Options o_;
    size_t current_ = 0, tried_ = 0;
    Link link_ = Link::Closed;
    uint64_t generation_ = 0;  // bumps on every close, so a loop of writes notices a write that failed
    std::vector<std::string> held_;  // frames waiting for the link to open
    bool sentSinceBeat_ = false;
    int openTimer_ = 0, beatTimer_ = 0;
    std::optional<nlohmann::json> greeting_;
    std::map<int64_t, Pending> pending_;
    int64_t nextId_ = 1;
};

}  // namespace qv
