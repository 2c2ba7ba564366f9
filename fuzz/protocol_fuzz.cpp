// libFuzzer target for the protocol of qorvex-services over several connections at once: the bytes of
// each connection go through the frame reader in pieces, each frame through the relay's fast path and
// the full parser, and the requests to one ServiceProtocol over a real (in-memory SQLite) core, as the
// server's connections hand them on. Never a crash, a hang or unbounded memory; and:
// - how a connection's bytes are split across reads does not change its frames;
// - a frame the fast path takes as a relayed message is one the full parser reads the same way (a "send"
//   without "id", the same "reliable" and "data"), and the event it writes is the encoder's, byte for byte;
//   its base64 check agrees with the decoder's;
// - every request is answered exactly once, with a "status", and with its id when it had a plain one.
// Build and run: see docs/fuzzing.md.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/Base64.h"
#include "services/FrameReader.h"
#include "services/RelayFrame.h"
#include "services/RoomService.h"
#include "services/ServiceCore.h"
#include "services/ServiceProtocol.h"

using nlohmann::json;
using namespace qv::services;

namespace {

constexpr int kConnections = 3;
constexpr uint32_t kMaxFrame = 1 << 16;

// One core for a few hundred inputs (opening one per input would be most of the time; one for the whole
// run would grow without end); a clock that moves a minute per input, so that rate limits refill and
// sessions age.
int64_t now = 1'700'000'000'000;
ServiceCore& core() {
    static std::unique_ptr<ServiceCore> c;
    static int uses = 0;
    if (!c || ++uses % 256 == 0) {
        c.reset();
        ServiceCore::Options o;
        o.clock = [] { return now; };
        std::string error;
        c = ServiceCore::open(":memory:", error, o);
        if (!c || !c->loadContent(QORVEX_CONTENT_DIR, error)) __builtin_trap();
    }
    return *c;
}

// Every frame of `bytes` read in reads of `step` bytes (0: at once), and whether the reader failed.
std::pair<std::vector<std::string>, bool> frames(const std::string& bytes, size_t step) {
    FrameReader reader(kMaxFrame);
    std::vector<std::string> out;
    bool ok = true;
    for (size_t at = 0; at < bytes.size() && ok;) {
        const size_t n = step ? std::min(step, bytes.size() - at) : bytes.size() - at;
        ok = reader.consume(bytes.data() + at, n, [&](std::string_view body) {
            out.emplace_back(body);
            return true;
        });
        at += n;
    }
    return {out, !ok};
}

// The fast path against the full parser for one frame's body.
void checkRelay(std::string_view body) {
    auto fast = relay::parseSend(body);
    // The one-pass check of the clients' spellings takes only what this path relays, the same way.
    if (auto quick = relay::quickSend(body, RoomService::kMaxMessageBytes)) {
        if (!fast || quick->reliable != fast->reliable || quick->data != fast->data ||
            !relay::canonicalBase64(fast->data, RoomService::kMaxMessageBytes))
            __builtin_trap();
    }
    if (!fast) return;
    auto full = FrameReader::parse(body);
    if (!full || !full->is_object() || full->value("op", "") != "send" || full->contains("id")) __builtin_trap();
    auto reliable = full->find("reliable"), data = full->find("data");
    if (reliable == full->end() || !reliable->is_boolean() || reliable->get<bool>() != fast->reliable) __builtin_trap();
    if (data == full->end() || !data->is_string() || data->get_ref<const std::string&>() != fast->data) __builtin_trap();
    const auto decoded = Base64::decode(fast->data);
    const bool fits = decoded && decoded->size() <= RoomService::kMaxMessageBytes;
    if (relay::canonicalBase64(fast->data, RoomService::kMaxMessageBytes) != fits) __builtin_trap();
    const json event = {{"event", "message"}, {"senderId", "p_0123abcd"}, {"reliable", fast->reliable}, {"data", *data}};
    if (relay::messageFrame("p_0123abcd", fast->reliable, fast->data) != FrameReader::encode(event)) __builtin_trap();
}

}  // namespace

// The first byte picks the read size of the split run; then chunks: a byte naming the connection (its low
// bits; 0xFF closes that connection and opens it anew) and a byte of length, then that many bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    now += 60'000;
    const size_t step = 1 + data[0] % 23;
    std::string stream[kConnections];
    std::vector<std::pair<int, std::string>> chunks;  // -1 - c: close connection c
    for (size_t at = 1; at + 2 <= size;) {
        const uint8_t who = data[at], len = data[at + 1];
        at += 2;
        const int c = who % kConnections;
        if (who == 0xFF) {
            chunks.emplace_back(-1 - c, "");
            continue;
        }
        const size_t n = std::min<size_t>(len, size - at);
        chunks.emplace_back(c, std::string(reinterpret_cast<const char*>(data + at), n));
        stream[c] += chunks.back().second;
        at += n;
    }
    for (const auto& s : stream)
        if (frames(s, 0) != frames(s, step)) __builtin_trap();

    size_t pushed = 0;
    ServiceProtocol protocol(core(), [&](uint64_t, const json& e) {
        if (!e.is_object() || !e.contains("event")) __builtin_trap();
        ++pushed;
    });
    uint64_t ids[kConnections];
    std::unique_ptr<FrameReader> readers[kConnections];
    uint64_t next = 1;
    auto open = [&](int c) {
        ids[c] = next++;
        readers[c] = std::make_unique<FrameReader>(kMaxFrame);
        protocol.opened(ids[c], "192.0.2." + std::to_string(c));
    };
    for (int c = 0; c < kConnections; ++c) open(c);
    size_t asked = 0, answered = 0;
    for (const auto& chunk : chunks) {
        const int who = chunk.first;
        const std::string& bytes = chunk.second;
        if (who < 0) {
            const int c = -1 - who;
            protocol.closed(ids[c]);
            open(c);
            continue;
        }
        FrameReader& reader = *readers[who];
        if (reader.failed()) continue;  // the server closes such a connection
        for (size_t at = 0; at < bytes.size();) {
            const size_t n = std::min(step, bytes.size() - at);
            reader.consume(bytes.data() + at, n, [&](std::string_view body) {
                checkRelay(body);
                auto request = FrameReader::parse(body);
                if (!request) return false;  // the server closes the connection
                ++asked;
                const json id = request->contains("id") ? (*request)["id"] : json();
                protocol.handle(ids[who], *request, [&answered, id](json answer) {
                    if (!answer.is_object() || !answer.contains("status") || !answer["status"].is_string()) __builtin_trap();
                    if (id.is_number_integer() && answer.value("id", json()) != id) __builtin_trap();
                    ++answered;
                });
                return true;
            });
            at += n;
        }
    }
    // The core is inline: every answer is in by now, each once.
    if (answered != asked) __builtin_trap();
    for (int c = 0; c < kConnections; ++c) protocol.closed(ids[c]);
    (void)pushed;
    return 0;
}
