// libFuzzer target for the WebSocket codec of qorvex-services: any bytes from a peer must end in messages
// within the cap, a refusal or a close, never a crash, a hang or unbounded memory; and how the bytes are
// split across reads must not change the outcome. Build and run: see docs/fuzzing.md.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "services/WebSocket.h"

namespace {

constexpr size_t kMaxMessage = 4096;

struct Outcome {
    std::vector<std::string> messages;
    bool ended = false, open = false;
    uint16_t code = 0;
    std::string output;
    bool operator==(const Outcome&) const = default;
};

// The first input byte picks the read sizes; the rest is what the peer sent.
Outcome run(const uint8_t* data, size_t size, size_t step) {
    qv::services::WebSocketCodec codec(kMaxMessage);
    Outcome o;
    const char* p = reinterpret_cast<const char*>(data);
    for (size_t at = 0; at < size;) {
        const size_t n = step ? std::min(step, size - at) : size - at;
        const bool alive = codec.consume(p + at, n, [&](std::string_view m) {
            if (m.size() > kMaxMessage || codec.ended()) __builtin_trap();
            o.messages.emplace_back(m);
            return true;
        });
        if (alive == codec.ended()) __builtin_trap();
        if (codec.held() > qv::services::WebSocketCodec::kMaxHandshake + 1 + kMaxMessage + 125) __builtin_trap();
        if (!alive) break;
        at += n;
    }
    o.ended = codec.ended();
    o.open = codec.open();
    o.code = codec.closeCode();
    o.output = codec.takeOutput();
    if (codec.hasOutput()) __builtin_trap();
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t step = 1 + data[0] % 17;
    const Outcome whole = run(data + 1, size - 1, 0), split = run(data + 1, size - 1, step);
    if (!(whole == split)) __builtin_trap();
    return 0;
}
