#include "services/server/WebSocketConnection.h"

#include <cstdint>
#include <string>
#include <utility>

#include "services/ServerMetrics.h"
#include "services/server/Loop.h"

namespace qv::services::net {

// A WebSocket connection that has sent its close frame is dropped if the frame is not written by then.
constexpr int64_t kCloseWaitMs = 5000;

template <bool Tls>
WsConnection<Tls>::WsConnection(Loop& loop, uint64_t id, std::string address, tcp::socket socket)
    requires(!Tls)
    : Connection(loop, id, std::move(address)), stream_(std::move(socket)), codec_(size_t(4) + loop.server.options.maxFrameBytes) {}

template <bool Tls>
WsConnection<Tls>::WsConnection(Loop& loop, uint64_t id, std::string address, tcp::socket socket, asio::ssl::context& context)
    requires(Tls)
    : Connection(loop, id, std::move(address)),
      stream_(std::move(socket), context.native_handle()),
      codec_(size_t(4) + loop.server.options.maxFrameBytes) {}

template <bool Tls>
void WsConnection<Tls>::start() {
    if constexpr (Tls) {
        recount();  // the TLS state counts from the accept
        // The TLS and WebSocket handshakes count against the sign-in time like anything else before a sign-in.
        stream_.handshake([self = self()](std::error_code ec) {
            if (self->closed_) return;
            if (ec) return self->close("TLS handshake failed: " + ec.message());
            self->readNow();
        });
    } else {
        std::error_code ec;
        stream_.non_blocking(true, ec);
        readNow();
    }
}

template <bool Tls>
void WsConnection<Tls>::waitRead() {
    auto then = [self = self()](std::error_code ec) {
        if (self->closed_) return;
        if (ec) return self->close("read failed: " + ec.message());
        self->readNow();
    };
    if constexpr (Tls) stream_.waitRead(std::move(then));
    else socket().async_wait(tcp::socket::wait_read, std::move(then));
}

template <bool Tls>
void WsConnection<Tls>::readNow() {
    for (int i = 0; i < (Tls ? kTlsReadsPerTurn : kReadsPerTurn); ++i) {
        std::error_code ec;
        size_t n;
        if constexpr (Tls) n = stream_.read(loop_.scratch.data(), loop_.scratch.size(), ec);
        else n = stream_.read_some(asio::buffer(loop_.scratch), ec);
        if (readStops(ec)) return;
        take(loop_.scratch.data(), n);
        if (closed_ || closing_) return loop_.flushDirty();
        if (!Tls && n < loop_.scratch.size()) {
            loop_.flushDirty();
            return waitRead();
        }
    }
    if constexpr (Tls) {
        readOnLater();
    } else {
        loop_.flushDirty();
        waitRead();
    }
}

template <bool Tls>
void WsConnection<Tls>::take(const char* data, size_t n) {
    heard();
    const bool answered = codec_.answered();
    codec_.consume(data, n, [this](std::string_view m) { return message(m); });
    if (closed_) return;
    if (codec_.ended() && !closing_) {
        closing_ = true;
        endedAt_ = server_.now();
        if (codec_.closeCode() == WebSocketCodec::kTooBig) server_.metrics->hit(LimitHit::FrameBytes);
    }
    if (!answered && codec_.answered()) ready();  // the handshake's answer goes first, then any frames
    recount();
    flush();
    finishIfDone();
}

template <bool Tls>
bool WsConnection<Tls>::message(std::string_view m) {
    const auto* u = reinterpret_cast<const unsigned char*>(m.data());
    if (m.size() < 4 || ((uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3]) != m.size() - 4) {
        codec_.fail(WebSocketCodec::kInvalidData, "a message that does not hold exactly one frame");
        return false;
    }
    // Whole and within the cap (the codec's is the frame cap plus its length): no reader needed.
    return frameIn(m.substr(4)) && !closing_;
}

template <bool Tls>
void WsConnection<Tls>::end(uint16_t code, std::string why) {
    codec_.fail(code, std::move(why));
    closing_ = true;
    endedAt_ = server_.now();
    // In a later handler, as closeSoon promises its callers.
    asio::post(loop_.io, [self = self()] {
        if (self->closed_) return;
        self->flush();
        self->finishIfDone();
    });
}

template <bool Tls>
void WsConnection<Tls>::closeSoon(std::string why) {
    if (closing_ || closed_) return;
    if (!codec_.open()) return Connection::closeSoon(std::move(why));
    end(WebSocketCodec::kPolicy, std::move(why));
}

template <bool Tls>
void WsConnection<Tls>::timeUp(const std::string& why) {
    if (closing_ || !codec_.open()) return close(why);
    end(WebSocketCodec::kPolicy, why);
}

template <bool Tls>
bool WsConnection<Tls>::expired(int64_t now, std::string& why) const {
    if (endedAt_ < 0) return Connection::expired(now, why);
    if (now - endedAt_ <= kCloseWaitMs) return false;
    why = (codec_.why().empty() ? std::string("closed by the peer") : codec_.why()) + "; the close was not taken in time";
    return true;
}

template <bool Tls>
void WsConnection<Tls>::finishIfDone() {
    if (!closed_ && codec_.ended() && !writing_ && !codec_.hasOutput()) close(codec_.why());
}

template <bool Tls>
void WsConnection<Tls>::writeOut() {
    // The codec's bytes, then each frame behind its message header. Asio hands at most 64 buffers to one
    // system call, so small frames are copied together with their headers into one buffer (a header and
    // a frame each would halve what one call takes); a large one (a save) stays where it is. TLS seals
    // each write on its own: everything goes into the one buffer.
    constexpr size_t kCopyUpTo = Tls ? SIZE_MAX : 4096;
    size_t copied = 0;
    eachFrame(inflight_, [&](std::string_view f) { copied += 10 + (f.size() <= kCopyUpTo ? f.size() : 0); });
    wbuf_.clear();
    wbuf_.reserve(copied + 256);  // the codec's bytes: a handshake answer, a pong, a close
    wbuf_ += codec_.takeOutput();
    wbuf_.reserve(wbuf_.size() + copied);  // no reallocation below: the buffers point into it
    buffers_.clear();
    size_t run = 0;  // where the bytes not yet in a buffer start
    eachFrame(inflight_, [&](std::string_view f) {
        char head[10];
        wbuf_.append(head, WebSocketCodec::binaryHeader(head, f.size()));
        if (f.size() <= kCopyUpTo) {
            wbuf_ += f;
            return;
        }
        buffers_.emplace_back(wbuf_.data() + run, wbuf_.size() - run);
        run = wbuf_.size();
        buffers_.emplace_back(f.data(), f.size());
    });
    if (wbuf_.size() > run) buffers_.emplace_back(wbuf_.data() + run, wbuf_.size() - run);
    auto then = [self = self()](std::error_code ec) {
        if (Tls || self->wbuf_.capacity() > 64 * 1024) std::string().swap(self->wbuf_);  // an idle TLS connection keeps no buffer
        if (self->buffers_.capacity() > 64) std::vector<asio::const_buffer>().swap(self->buffers_);
        self->wrote(ec);
        if (Tls) self->shrinkIdle();
        self->finishIfDone();
    };
    if constexpr (Tls) stream_.write(wbuf_.data(), wbuf_.size(), std::move(then));  // all of it is in wbuf_
    else asio::async_write(stream_, buffers_, [then = std::move(then)](std::error_code ec, size_t) { then(ec); });
}

template class WsConnection<false>;
template class WsConnection<true>;

}  // namespace qv::services::net
