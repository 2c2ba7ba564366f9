#include "services/server/Connection.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/Debug.h"
#include "services/RoomService.h"
#include "services/ServerMetrics.h"
#include "services/ServiceLimits.h"
#include "services/ServiceProtocol.h"
#include "services/server/Loop.h"

namespace qv::services::net {

// A connection in a room keeps output buffers up to this size between writes (and its stamps' room).
constexpr size_t kKeptOutput = 64 * 1024;
constexpr size_t kKeptStamps = 64;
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
    // The clients' own spelling first, its data checked on the way; then any other plain form of a send.
    if (auto s = relay::quickSend(body, RoomService::kMaxMessageBytes)) {
        fastRelay(*s, true);
        return !closing_ && !closed_;
    }
    if (auto s = relay::parseSend(body)) {
        fastRelay(*s, false);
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

void Connection::fastRelay(const relay::SendRequest& s, bool checked) {
    // As the full path does for a request without an id: nothing is answered, whatever is wrong.
    if (!room_ || (!checked && !relay::canonicalBase64(s.data, RoomService::kMaxMessageBytes))) return;
    server_.relayMessage(peer_, room_, self_, s.reliable, s.data, arrived_);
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

void Connection::queue(std::string_view frame, int64_t relayedAt) {
    if (closed_ || closing_) return;
    out_.append(frame);
    queued(frame.size(), relayedAt);
}

void Connection::relayedMessage(uint64_t room, std::string_view senderId, bool reliable, std::string_view data, int64_t at) {
    if (room_ != room || closed_ || closing_) return;  // it left that room meanwhile
    queued(relay::appendMessageFrame(out_, senderId, reliable, data), at);
}

void Connection::queued(size_t n, int64_t relayedAt) {
    outBytes_ += n;
    if (!outAt_.empty() && outAt_.back().at == relayedAt) ++outAt_.back().frames;
    else outAt_.push_back({relayedAt, 1});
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
    if (!closing_ && !out_.empty()) {  // else only the transport's own bytes
        handedOff();
        inflight_.swap(out_);
    }
    writeOut();
}

// What is queued goes to the socket now: the relay latency of the relayed messages among it ends here.
void Connection::handedOff() {
    int64_t now = 0;
    for (const Stamp& s : outAt_) {
        if (!s.at) continue;
        if (!now) now = steadyNanos();
        if (s.at > 0) loop_.metrics.relayed(RelayPath::Local, now - s.at, s.frames);
        else loop_.metrics.relayed(RelayPath::FromBus, now + s.at, s.frames);
    }
    outAt_.clear();
}

void Connection::wrote(const std::error_code& ec) {
    writing_ = false;
    if (closed_) return;
    if (ec) return close("write failed: " + ec.message());
    const size_t n = inflight_.size();
    // Kept for the next write while relaying (so that a message costs no allocation), unless large.
    const bool keep = room_ != 0;
    inflight_.clear();
    if (!keep || inflight_.capacity() > kKeptOutput) std::string().swap(inflight_);
    if (out_.empty() && (!keep || out_.capacity() > kKeptOutput)) std::string().swap(out_);
    if (outAt_.empty() && outAt_.capacity() > kKeptStamps) std::vector<Stamp>().swap(outAt_);
    outBytes_ -= n;
    account(-int64_t(n));
    flush();
}

void Connection::shrinkIdle() {
    if (writing_ || !out_.empty()) return;
    std::string().swap(inflight_);
    std::string().swap(out_);
    std::vector<Stamp>().swap(outAt_);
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
    // One line per closed connection is a flood on a busy node: kept for --log-level debug only. Written
    // before the socket goes, so that the line follows the level of when the peer was closed.
    if (!why.empty() && Debug::enabled(LogLevel::Debug))
        Debug::logDebug("qorvex-services: connection " + std::to_string(id_) + " from " + address_ + " closed: " + why);
    shut();
    loop_.conns.erase(id_);
    account(-counted_);
    server_.release(address_);
    server_.protocol->closed(id_);
}

// --- Plain TCP ---

void PlainConnection::start() {
    if (!loop_.watch(fd_, id())) return close("cannot watch the socket: " + std::string(std::strerror(errno)));
    ready();
    readNow();  // the first request has often arrived with the connection
}

void PlainConnection::polled(uint32_t events) {
    if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) ended_ = true;
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) readNow();
    if (!closed_ && writing_ && (events & (EPOLLOUT | EPOLLHUP | EPOLLERR))) sendMore();
}

void PlainConnection::readNow() {
    if (closed_) return;
    std::vector<char>& buffer = loop_.scratch;
    for (int i = 0; i < kReadsPerTurn; ++i) {
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return loop_.flushDirty();  // the next edge reads on
        if (n < 0) return close("read failed: " + std::string(std::strerror(errno)));
        if (n == 0) {
            loop_.flushDirty();  // what the last bytes asked for goes out before the socket closes
            return close("");
        }
        received(buffer.data(), size_t(n));
        if (closed_ || closing_) return loop_.flushDirty();
        // A short read took all there was: the socket's next bytes (or its end) raise a new edge. An end
        // that came with this edge raises none: it is read now.
        if (size_t(n) < buffer.size() && !ended_) return loop_.flushDirty();
    }
    readOnLater();  // more is waiting: after the other connections' turn
}

void PlainConnection::writeOut() {
    sent_ = 0;
    sendMore();
}

void PlainConnection::sendMore() {
    while (sent_ < inflight_.size()) {
        const ssize_t n = ::send(fd_, inflight_.data() + sent_, inflight_.size() - sent_, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) {
            sent_ += size_t(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;  // on with the socket's next EPOLLOUT edge
        return wrote(std::error_code(errno, std::system_category()));
    }
    wrote({});
}

void PlainConnection::shut() {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);  // which takes it out of the loop's epoll set too
    fd_ = -1;
}

}  // namespace qv::services::net
