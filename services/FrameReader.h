#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qv::services {

// The service protocol's framing: a 4-byte big-endian length, then that many bytes of one JSON object.
// Bytes come in as the socket gives them; whole frames come out. A frame over the cap, or one that is
// not a JSON object, makes the reader fail for good (the connection is then closed).
class FrameReader {
public:
    // Frames carry saved games up to 1 MiB, which grow by a third in base64.
    static constexpr uint32_t kMaxFrame = 2u << 20;

    // Appends received bytes. Never holds more than one frame's worth beyond what was taken.
    void feed(const char* data, size_t n);
    // The next whole frame, or none when more bytes are needed or the stream failed.
    std::optional<nlohmann::json> next();
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }

    // The bytes of one frame holding `message`.
    static std::string encode(const nlohmann::json& message);

private:
    void fail(std::string why);
    std::string buffer_;
    size_t start_ = 0;
    bool failed_ = false;
    std::string error_;
};

}  // namespace qv::services
