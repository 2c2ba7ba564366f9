#include "services/cluster/NatsLoop.h"

#include <unistd.h>

#include <asio/post.hpp>

namespace qv::services {

NatsLoop::~NatsLoop() {
    drop();
    linger_.reset();
}

void NatsLoop::install(natsOptions* opts) {
    natsOptions_SetEventLoop(opts, this, &NatsLoop::attach, &NatsLoop::read, &NatsLoop::write, &NatsLoop::detach);
}

namespace {

constexpr size_t kBatchBytes = 64 * 1024;  // a batch that grows past this is sent, the next one begun

int64_t steadyNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void appendPart(std::string& batch, std::string_view part) {
    const uint32_t n = uint32_t(part.size());
    const char len[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    batch.append(len, 4);
    batch.append(part);
}

}  // namespace

void NatsLoop::publish(const std::string& subject, std::string_view data) {
    {
        std::lock_guard lock(outMutex_);
        Out* o = nullptr;
        for (auto it = out_.rbegin(); it != out_.rend(); ++it)
            if (it->subject == subject) {
                o = &*it;
                break;
            }
        if (!o || o->data.size() + data.size() > kBatchBytes) {
            out_.push_back({subject, std::string(data), 1});
        } else {
            if (o->count == 1) {
                std::string batch(1, '\0');
                appendPart(batch, o->data);
                o->data.swap(batch);
            }
            appendPart(o->data, data);
            ++o->count;
        }
    }
    if (!flushScheduled_.exchange(true)) asio::post(io_, [s = shared_from_this()] { s->flushDue(); });
}

void NatsLoop::flushDue() {
    if (closed_) return;
    const int64_t wait = lastFlushNs_ + std::chrono::nanoseconds(kLinger).count() - steadyNs();
    if (wait <= 0) return flushOut();
    if (!linger_) linger_ = std::make_unique<asio::steady_timer>(io_);
    linger_->expires_after(std::chrono::nanoseconds(wait));
    linger_->async_wait([s = shared_from_this()](std::error_code ec) {
        if (!ec) s->flushOut();
    });
}

void NatsLoop::flushOut() {
    natsConnection* nc = nc_;
    std::lock_guard lock(outMutex_);  // held while publishing: a flush from another thread keeps the order
    flushScheduled_ = false;
    std::vector<Out> out;
    out.swap(out_);
    lastFlushNs_ = steadyNs();
    if (!nc) return;
    for (const auto& o : out) natsConnection_Publish(nc, o.subject.c_str(), o.data.data(), int(o.data.size()));
}

void NatsLoop::shutDown(natsConnection* nc) {
    flushOut();
    closed_ = true;
    // What the connection buffers goes out from here (non-blocking: a few tries, then whatever is left
    // is dropped with the connection).
    for (int i = 0; nc && i < 50 && natsConnection_Buffered(nc) > 0; ++i) natsConnection_ProcessWriteEvent(nc);
    drop();
    linger_.reset();
}

// --- The library's hooks (any thread, the connection's lock held) -------------------------------------------

natsStatus NatsLoop::attach(void** userData, void* loop, natsConnection* nc, natsSock socket) {
    auto* self = static_cast<NatsLoop*>(loop);
    *userData = self;
    const int fd = ::dup(socket);
    if (fd < 0) return NATS_SYS_ERROR;
    self->nc_ = nc;
    const uint64_t g = ++self->generation_;
    asio::post(self->io_, [s = self->shared_from_this(), fd, g] { s->adopt(fd, g); });
    return NATS_OK;
}

natsStatus NatsLoop::read(void* userData, bool add) {
    auto* self = static_cast<NatsLoop*>(userData);
    // Reading is on from the attach until the socket goes (a disconnect or the close): then the
    // duplicate goes too, or the loop would wake for the dead socket again and again.
    if (!add) asio::post(self->io_, [s = self->shared_from_this(), g = self->generation_.load()] {
        if (g == s->sockGeneration_) s->drop();
    });
    return NATS_OK;
}

natsStatus NatsLoop::write(void* userData, bool add) {
    auto* self = static_cast<NatsLoop*>(userData);
    self->wantWrite_ = add;
    // Everything published until the posted write runs goes out in that one write: on the loop's own
    // thread that is the end of the turn under way.
    if (add && !self->writePosted_.exchange(true)) asio::post(self->io_, [s = self->shared_from_this()] { s->writeNow(); });
    return NATS_OK;
}

natsStatus NatsLoop::detach(void* userData) {
    auto* self = static_cast<NatsLoop*>(userData);
    self->closed_ = true;
    asio::post(self->io_, [s = self->shared_from_this()] { s->drop(); });
    return NATS_OK;
}

// --- On the loop --------------------------------------------------------------------------------------------

void NatsLoop::adopt(int fd, uint64_t generation) {
    if (closed_ || generation != generation_) {
        ::close(fd);
        return;
    }
    drop();
    std::error_code ec;
    sock_ = std::make_unique<asio::posix::stream_descriptor>(io_);
    sock_->assign(fd, ec);
    if (ec) {
        ::close(fd);
        sock_.reset();
        return;
    }
    sockGeneration_ = generation;
    armRead();
    if (wantWrite_) armWrite();
}

void NatsLoop::drop() {
    if (!sock_) return;
    std::error_code ec;
    sock_->cancel(ec);
    sock_->close(ec);
    sock_.reset();
    reading_ = writeWaiting_ = false;
}

void NatsLoop::armRead() { arm(asio::posix::stream_descriptor::wait_read, reading_, &NatsLoop::readNow); }

void NatsLoop::armWrite() { arm(asio::posix::stream_descriptor::wait_write, writeWaiting_, &NatsLoop::writeNow); }

// Waits for the socket once (`armed` says a wait is under way), then runs `then` unless the socket has
// gone or changed meanwhile.
void NatsLoop::arm(asio::posix::stream_descriptor::wait_type what, bool& armed, void (NatsLoop::*then)()) {
    if (!sock_ || armed) return;
    armed = true;
    sock_->async_wait(what, [s = shared_from_this(), g = sockGeneration_, &armed, then](std::error_code ec) {
        if (g != s->sockGeneration_) return;
        armed = false;
        if (ec || s->closed_) return;
        ((*s).*then)();
    });
}

void NatsLoop::readNow() {
    natsConnection* nc = nc_;
    if (!nc || closed_) return;
    natsConnection_ProcessReadEvent(nc);
    if (afterRead_) afterRead_();
    armRead();  // unless the read ended the socket (the posted drop() then comes first)
}

void NatsLoop::writeNow() {
    writePosted_ = false;
    // Never with nothing to write: the library takes a write of nothing for a closed connection.
    if (closed_ || !wantWrite_) return;
    if (natsConnection* nc = nc_) natsConnection_ProcessWriteEvent(nc);
    // A partial write leaves the library waiting for the socket to take more.
    if (wantWrite_) armWrite();
}

}  // namespace qv::services
