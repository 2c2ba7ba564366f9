#pragma once
// One connection of qorvex-services: its frames in (the relay's fast path, requests to the protocol and
// their count), its frames out (queued, then one gathered write per turn of its loop), its time limits and
// its share of the server's buffers; and the plain TCP transport. TLS and WebSocket are transports of
// their own (TlsConnection.h, WebSocketConnection.h).
#include <asio.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/FrameReader.h"
#include "services/RelayFrame.h"
#include "services/server/ServerImpl.h"

namespace qv::services::net {

using asio::ip::tcp;
using nlohmann::json;

// Reads per readiness of one connection before the others get their turn.
constexpr int kReadsPerTurn = 4;

struct Loop;

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Loop& loop, uint64_t id, std::string address);
    virtual ~Connection() = default;
    // On its loop: registers and starts reading (after a TLS handshake).
    virtual void start() = 0;

    uint64_t id() const { return id_; }
    // `relayedAt`: a relayed message's arrival on this node, steadyNanos() read from a socket here, or
    // less that from the bus; 0: not a relayed message. Its latency is counted when it goes to the socket.
    void queue(std::string_view frame, int64_t relayedAt = 0);
    void relayed(uint64_t room, std::string_view frame, int64_t at) {
        if (room_ == room) queue(frame, at);  // else it left that room meanwhile
    }
    // A relayed message from the peer on this loop: its event written straight into the output.
    void relayedMessage(uint64_t room, std::string_view senderId, bool reliable, std::string_view data, int64_t at);
    void setRoute(uint64_t room, uint64_t peer, std::string self) {
        room_ = room;
        peer_ = peer;
        self_ = std::move(self);
        if (!room_) {
            moveIfDraining();
            shrinkIdle();  // out of a room, its output is a few answers now and then
        }
    }
    // Readiness from the loop's own epoll set (the transports registered there: plain TCP).
    virtual void polled(uint32_t events) { (void)events; }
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
    // Transport: write its own bytes (ownOutput()) and then the frames in `inflight_` (whole frames back to
    // back, each behind its length), then call wrote(); close the socket.
    virtual void writeOut() = 0;
    virtual void shut() = 0;
    // Bytes of the transport's own to write (a WebSocket's handshake answer, pongs, its close frame); they
    // are written while closing too, frames are not.
    virtual bool ownOutput() const { return false; }
    // Bytes the transport holds of unfinished input, counted with the unfinished frame.
    virtual size_t transportHeld() const { return 0; }
    void ready();  // the transport can carry frames (after the TLS handshake)
    // Reading, for the transports that read through readStops() and readOnLater() (and plain TCP).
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
    // Gives back the output buffers' room once all is written (a TLS connection after each write, so that
    // an idle one holds as little as it can; any connection once it is out of a room).
    void shrinkIdle();
    void wrote(const std::error_code& ec);
    // Each whole frame (its length included) of `frames`, as queue() put them back to back.
    template <class F>
    static void eachFrame(std::string_view frames, F&& f) {
        while (frames.size() >= 4) {
            const auto* u = reinterpret_cast<const unsigned char*>(frames.data());
            const size_t n = 4 + ((size_t(u[0]) << 24) | (size_t(u[1]) << 16) | (size_t(u[2]) << 8) | u[3]);
            f(frames.substr(0, n));
            frames.remove_prefix(n);
        }
    }

    Loop& loop_;
    ServiceServer::Impl& server_;
    std::string inflight_;
    bool closed_ = false, closing_ = false, writing_ = false;

private:
    bool frame(std::string_view body);
    void request(json r, size_t bytes);
    // A request handed to the protocol was answered; `held`: what it counted in the server's total.
    void answered(size_t held);
    // `checked`: its data is known to be canonical base64 within the message cap.
    void fastRelay(const relay::SendRequest& s, bool checked);
    void account(int64_t delta);
    // `n` bytes of frames were appended to out_: counted, limited and written after this handler.
    void queued(size_t n, int64_t relayedAt);
    void handedOff();

    uint64_t id_;
    std::string address_;
    FrameReader reader_;
    // Frames waiting to be written, back to back; kept between writes while the connection is in a room,
    // so that relaying allocates nothing per message.
    std::string out_;
    // Beside out_: its frames' relayedAt, a run of frames with the same one at a time.
    struct Stamp {
        int64_t at;
        uint32_t frames;
    };
    std::vector<Stamp> outAt_;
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

// Plain TCP on the socket's own descriptor, registered once in its loop's epoll set (Loop::watch): a read
// or a write costs its system call alone, with no registration and no operation of Asio's per wait.
class PlainConnection final : public Connection {
public:
    PlainConnection(Loop& loop, uint64_t id, std::string address, int fd) : Connection(loop, id, std::move(address)), fd_(fd) {}
    ~PlainConnection() override { shut(); }
    void start() override;
    void polled(uint32_t events) override;

private:
    void readNow() override;
    void writeOut() override;
    void sendMore();
    void shut() override;
    int fd_;
    size_t sent_ = 0;  // of inflight_, while a write waits for room in the socket
    bool ended_ = false;  // the peer's end (or an error) was polled: read to it
};

}  // namespace qv::services::net
