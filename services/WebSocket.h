#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace qv::services {

// The server's side of one WebSocket connection (RFC 6455), without any I/O: the bytes read go in, whole
// binary messages and the bytes to write come out. The connection's transport owns the socket and writes
// what output() holds before any message frame queued after it.
//
// It answers the opening handshake (101, or 400 and the end for a bad or oversized one), unmasks and
// reassembles fragmented messages, answers pings (a newer ping's pong replaces one not yet written) and
// the peer's close. A protocol error ends the connection with a close frame: an unmasked frame, reserved
// bits or opcodes, a broken fragment sequence or control frame (1002), a text message (1003), a message
// over the cap (1009). After the end, nothing more is read; the transport writes the output and closes.
class WebSocketCodec {
public:
    // An opening handshake longer than this is refused (400).
    static constexpr size_t kMaxHandshake = 8192;

    // Close codes (RFC 6455 section 7.4.1).
    static constexpr uint16_t kNormal = 1000, kGoingAway = 1001, kProtocolError = 1002, kUnacceptable = 1003,
                              kInvalidData = 1007, kPolicy = 1008, kTooBig = 1009, kServerError = 1011;

    explicit WebSocketCodec(size_t maxMessage) : maxMessage_(maxMessage) {}

    // Takes the bytes read; hands the payload of every whole binary message to `message(std::string_view)`,
    // which returns false to stop (the rest is dropped; the caller ends the connection or already has).
    // False once ended.
    template <class F>
    bool consume(const char* data, size_t n, F&& message) {
        return consumeImpl(data, n, &call<std::remove_reference_t<F>>, &message);
    }

    // Ends the connection from this side: a close frame with `code` (and `reason`, cut to fit) goes out
    // after any pending output, and nothing more is read. Once only; later calls do nothing.
    void fail(uint16_t code, std::string why);

    // The handshake is answered (with 101 when open(), else with 400 and ended()).
    bool answered() const { return phase_ != Phase::Handshake || ended_; }
    bool open() const { return phase_ == Phase::Open; }
    bool ended() const { return ended_; }
    // Why the connection ended, for the log; empty for a close the peer began.
    const std::string& why() const { return why_; }
    uint16_t closeCode() const { return closeCode_; }

    // Bytes to write before anything queued from now on: the handshake's answer, a pong, the close.
    bool hasOutput() const { return !reply_.empty() || !pong_.empty() || !close_.empty(); }
    std::string takeOutput();

    // Bytes of an unfinished handshake, frame header or message held back.
    size_t held() const { return request_.size() + message_.size() + control_.size(); }

    // The header of a server frame carrying one binary message of `length` bytes (unmasked, final):
    // written into `out` (at least 10 bytes); returns its size.
    static size_t binaryHeader(char* out, uint64_t length);
    // A whole server frame of `opcode` with `payload` (control frames: at most 125 bytes).
    static std::string serverFrame(uint8_t opcode, std::string_view payload);
    // Sec-WebSocket-Accept for a Sec-WebSocket-Key: base64(SHA-1(key + the RFC's GUID)).
    static std::string acceptKey(std::string_view key);
    static bool validUtf8(std::string_view s);

private:
    enum class Phase : uint8_t { Handshake, Open };
    using Sink = bool (*)(void*, std::string_view);
    template <class F>
    static bool call(void* f, std::string_view m) {
        return (*static_cast<F*>(f))(m);
    }
    bool consumeImpl(const char* p, size_t n, Sink sink, void* ctx);
    // The handshake from request_: answers it; false when refused.
    bool handshake(std::string_view head);
    void refuse(const std::string& why);
    // Header bytes in header_: true once whole (and valid: else the connection is failed).
    bool headerDone();
    // A control frame's whole payload arrived.
    void control();
    void releaseMessage();
    void unmask(char* p, size_t n);  // the next n payload bytes, in place

    size_t maxMessage_;
    Phase phase_ = Phase::Handshake;
    bool ended_ = false;
    std::string why_;
    uint16_t closeCode_ = 0;
    std::string request_;               // the handshake until its blank line
    std::string reply_, pong_, close_;  // output, written in this order

    // The frame being read.
    unsigned char header_[14] = {};
    size_t headerHave_ = 0;
    bool inPayload_ = false;
    uint8_t opcode_ = 0;
    bool fin_ = false;
    unsigned char mask_[4] = {};
    size_t maskAt_ = 0;
    uint64_t left_ = 0;
    // The message being reassembled (binary, possibly over several frames) and a control frame's payload.
    bool inMessage_ = false;
    std::string message_;
    std::string control_;
};

}  // namespace qv::services
