#pragma once
#include <asio.hpp>
#include <asio/ssl.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "services/TlsStream.h"
#include "services/WebSocket.h"
#include "services/server/Connection.h"
#include "services/server/TlsConnection.h"

namespace qv::services::net {

// The protocol over WebSocket (for browsers), plain or inside TLS: each binary message holds exactly one
// frame, both ways. The codec answers the handshake and the control frames; the connection is the same
// as over TCP otherwise (limits, sessions, the relay).
template <bool Tls>
class WsConnection final : public Connection {
public:
    WsConnection(Loop& loop, uint64_t id, std::string address, tcp::socket socket)
        requires(!Tls);
    WsConnection(Loop& loop, uint64_t id, std::string address, tcp::socket socket, asio::ssl::context& context)
        requires(Tls);
    void start() override;
    void closeSoon(std::string why) override;
    bool expired(int64_t now, std::string& why) const override;
    void timeUp(const std::string& why) override;

private:
    using Stream = std::conditional_t<Tls, TlsStream, tcp::socket>;
    tcp::socket& socket() {
        if constexpr (Tls) return stream_.socket();
        else return stream_;
    }
    std::shared_ptr<WsConnection> self() { return std::static_pointer_cast<WsConnection>(shared_from_this()); }
    void waitRead() override;
    void readNow() override;
    // Bytes read: through the codec, each message to the connection as the frame it holds.
    void take(const char* data, size_t n);
    bool message(std::string_view m);
    // Ends the WebSocket from this side: the close frame, then the socket once it is written.
    void end(uint16_t code, std::string why);
    void finishIfDone();
    void writeOut() override;
    void shut() override {
        std::error_code ignored;
        socket().shutdown(tcp::socket::shutdown_both, ignored);
        socket().close(ignored);
    }
    bool ownOutput() const override { return codec_.hasOutput(); }
    size_t transportHeld() const override { return codec_.held() + (Tls ? kTlsStateBytes : 0); }

    Stream stream_;
    WebSocketCodec codec_;
    int64_t endedAt_ = -1;  // when the close frame (or the refusal) was made
    // The write in flight: the codec's bytes, message headers and small frames copied together, and the
    // buffers of it (with the large frames between).
    std::string wbuf_;
    std::vector<asio::const_buffer> buffers_;
};

}  // namespace qv::services::net
