#include "services/FrameReader.h"

namespace qv::services {

namespace {
// Protocol messages are shallow; a deeply nested document is refused before it is parsed, since building
// and freeing one costs stack in proportion to its depth.
constexpr int kMaxDepth = 16;

bool shallow(const char* p, size_t n) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}
}  // namespace

void FrameReader::fail(std::string why) {
    failed_ = true;
    error_ = std::move(why);
    buffer_.clear();
    start_ = 0;
}

void FrameReader::feed(const char* data, size_t n) {
    if (failed_) return;
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.append(data, n);
}

std::optional<nlohmann::json> FrameReader::next() {
    if (failed_ || buffer_.size() - start_ < 4) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + start_);
    const uint32_t len = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    if (len > kMaxFrame) {
        fail("frame of " + std::to_string(len) + " bytes is over the limit");
        return std::nullopt;
    }
    if (buffer_.size() - start_ - 4 < len) return std::nullopt;
    const char* body = buffer_.data() + start_ + 4;
    auto j = shallow(body, len) ? nlohmann::json::parse(body, body + len, nullptr, false)
                                : nlohmann::json(nlohmann::json::value_t::discarded);
    start_ += 4 + len;
    if (start_ > (1u << 16) && start_ * 2 > buffer_.size()) {  // drop what was read, now and then
        buffer_.erase(0, start_);
        start_ = 0;
    }
    if (j.is_discarded() || !j.is_object()) {
        fail("frame is not a JSON object");
        return std::nullopt;
    }
    return j;
}

std::string FrameReader::encode(const nlohmann::json& message) {
    // Invalid UTF-8 in a string is replaced rather than thrown: a peer's bad text must not end the server.
    const std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const auto len = static_cast<uint32_t>(body.size());
    std::string out;
    out.reserve(4 + body.size());
    out += static_cast<char>(len >> 24);
    out += static_cast<char>(len >> 16);
    out += static_cast<char>(len >> 8);
    out += static_cast<char>(len);
    out += body;
    return out;
}

}  // namespace qv::services
