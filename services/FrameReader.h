#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::services {

// The service protocol's framing: a 4-byte big-endian length, then that many bytes of one JSON object.
// Bytes come in as the socket gives them; whole frames come out. Whole frames are handed over straight
// from the bytes given; only the unfinished tail of one frame is kept, in a buffer that grows to the
// frame's size as its bytes arrive and is given back once the frame is done, so an idle reader holds
// nothing. A frame over the cap, or one that is not a JSON object, makes the reader fail for good (the
// connection is then closed).
class FrameReader {
public:
    // Frames carry saved games up to 1 MiB, which grow by a third in base64.
    static constexpr uint32_t kMaxFrame = 2u << 20;

    explicit FrameReader(uint32_t maxFrame = kMaxFrame) : max_(maxFrame) {}

    // Hands the body of every frame completed by these bytes to `frame(std::string_view)`, which returns
    // false to stop (the rest is dropped). The view lives until `frame` returns. False once failed.
    template <class F>
    bool consume(const char* data, size_t n, F&& frame);
    // Bytes of an unfinished frame held back.
    size_t held() const { return partial_.size(); }

    // Parses one frame's body: a JSON object, not nested too deeply; none otherwise.
    static std::optional<nlohmann::json> parse(std::string_view body);

    // The same framing for callers that take frames one by one: feed bytes, then take parsed frames.
    void feed(const char* data, size_t n);
    // The next whole frame, or none when more bytes are needed or the stream failed.
    std::optional<nlohmann::json> next();
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }

    // The bytes of one frame holding `message`.
    static std::string encode(const nlohmann::json& message);

private:
    static uint32_t length(const char* p) {
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
    }
    void fail(std::string why);
    // Appends to the unfinished frame, growing its buffer no further than the frame needs.
    void keep(const char* data, size_t n, size_t frameSize);
    void release();

    uint32_t max_;
    std::string partial_;
    std::deque<std::string> ready_;  // feed()/next() only
    bool failed_ = false;
    std::string error_;
};

template <class F>
bool FrameReader::consume(const char* p, size_t n, F&& frame) {
    if (failed_) return false;
    if (!partial_.empty()) {
        if (partial_.size() < 4) {
            const size_t take = std::min(4 - partial_.size(), n);
            keep(p, take, 4);
            p += take, n -= take;
            if (partial_.size() < 4) return true;
        }
        const uint32_t len = length(partial_.data());
        if (len > max_) {
            fail("frame of " + std::to_string(len) + " bytes is over the limit");
            return false;
        }
        const size_t take = std::min(size_t(4) + len - partial_.size(), n);
        keep(p, take, size_t(4) + len);
        p += take, n -= take;
        if (partial_.size() < size_t(4) + len) return true;
        const bool more = frame(std::string_view(partial_.data() + 4, len));
        release();
        if (!more || failed_) return !failed_;
    }
    while (n >= 4) {
        const uint32_t len = length(p);
        if (len > max_) {
            fail("frame of " + std::to_string(len) + " bytes is over the limit");
            return false;
        }
        if (n - 4 < len) break;
        if (!frame(std::string_view(p + 4, len))) return !failed_;
        if (failed_) return false;
        p += size_t(4) + len, n -= size_t(4) + len;
    }
    if (n > 0) {
        const uint32_t len = n >= 4 ? length(p) : 0;
        keep(p, n, n >= 4 ? size_t(4) + len : 4);
    }
    return true;
}

}  // namespace qv::services
