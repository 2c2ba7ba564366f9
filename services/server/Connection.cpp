#include "services/server/Connection.h"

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

// A gathered write takes at most this many frames, or this many bytes.
constexpr size_t kMaxGather = 64;
constexpr size_t kMaxGatherBytes = 1 << 20;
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
    if (auto s = relay::parseSend(body)) {
        fastRelay(*s);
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

void Connection::fastRelay(const relay::SendRequest& s) {
    // As the full path does for a request without an id: nothing is answered, whatever is wrong.
    if (!room_ || !relay::canonicalBase64(s.data, RoomService::kMaxMessageBytes)) return;
    server_.relay(peer_, room_, relay::messageFrame(self_, s.reliable, s.data), arrived_);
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

void Connection::queue(std::string frame, int64_t relayedAt) {
    if (closed_ || closing_) return;
    const size_t n = frame.size();
    outBytes_ += n;
    out_.push_back(std::move(frame));
    outAt_.push_back(relayedAt);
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
    if (closing_ || out_.empty()) {
        // Only the transport's own bytes.
    } else if (out_.size() <= kMaxGather) {
        handedOff(out_.size());
        inflight_.swap(out_);
    } else {
        size_t bytes = 0, i = 0;
        for (; i < out_.size() && i < kMaxGather && bytes < kMaxGatherBytes; ++i) bytes += out_[i].size();
        handedOff(i);
        std::move(out_.begin(), out_.begin() + long(i), std::back_inserter(inflight_));
        out_.erase(out_.begin(), out_.begin() + long(i));
    }
    writeOut();
}

// The first `frames` queued go to the socket now: the relay latency of those that are relayed messages
// ends here.
void Connection::handedOff(size_t frames) {
    int64_t now = 0;
    for (size_t i = 0; i < frames; ++i) {
        const int64_t at = outAt_[i];
        if (!at) continue;
        if (!now) now = steadyNanos();
        if (at > 0) loop_.metrics.relayed(RelayPath::Local, now - at);
        else loop_.metrics.relayed(RelayPath::FromBus, now + at);
    }
    if (frames == outAt_.size()) outAt_.clear();
    else outAt_.erase(outAt_.begin(), outAt_.begin() + long(frames));
}

void Connection::wrote(const std::error_code& ec) {
    writing_ = false;
    if (closed_) return;
    if (ec) return close("write failed: " + ec.message());
    size_t n = 0;
    for (const auto& f : inflight_) n += f.size();
    inflight_.clear();
    if (inflight_.capacity() > kMaxGather) std::vector<std::string>().swap(inflight_);
    if (out_.empty() && out_.capacity() > kMaxGather) std::vector<std::string>().swap(out_);
    if (outAt_.empty() && outAt_.capacity() > kMaxGather) std::vector<int64_t>().swap(outAt_);
    outBytes_ -= n;
    account(-int64_t(n));
    flush();
}

void Connection::shrinkIdle() {
    if (writing_ || !out_.empty()) return;
    std::vector<std::string>().swap(inflight_);
    std::vector<std::string>().swap(out_);
    std::vector<int64_t>().swap(outAt_);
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
    std::error_code ec;
    socket_.non_blocking(true, ec);
    ready();
    readNow();  // the first request has often arrived with the connection
}

void PlainConnection::waitRead() {
    // Waiting holds no buffer: an idle connection costs its socket and this object only.
    socket_.async_wait(tcp::socket::wait_read, [self = std::static_pointer_cast<PlainConnection>(shared_from_this())](
                                                   std::error_code ec) {
        if (self->closed_) return;
        if (ec) return self->close("read failed: " + ec.message());
        self->readNow();
    });
}

void PlainConnection::readNow() {
    for (int i = 0; i < kReadsPerTurn; ++i) {
        std::error_code ec;
        const size_t n = socket_.read_some(asio::buffer(loop_.scratch), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) break;
        if (ec == asio::error::eof) return close("");
        if (ec) return close("read failed: " + ec.message());
        received(loop_.scratch.data(), n);
        if (closed_ || closing_) return loop_.flushDirty();
        if (n < loop_.scratch.size()) break;
    }
    loop_.flushDirty();
    waitRead();
}

void PlainConnection::writeOut() {
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(inflight_.size());
    for (const auto& f : inflight_) buffers.emplace_back(asio::buffer(f));
    asio::async_write(socket_, buffers, [self = std::static_pointer_cast<PlainConnection>(shared_from_this())](
                                            std::error_code ec, size_t) { self->wrote(ec); });
}

}  // namespace qv::services::net
