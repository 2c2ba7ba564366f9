#include "services/FrameReader.h"

namespace qv::services {

namespace {
// Protocol messages are shallow; a deeply nested document is refused before it is parsed, since building
// and freeing one costs stack in proportion to its depth.
constexpr int kMaxDepth = 16;
// An unfinished frame's buffer up to this size is kept for the next one; a larger one is given back.
constexpr size_t kKeptCapacity = 1024;

bool shallow(std::string_view s) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : s) {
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
    release();
}

void FrameReader::keep(const char* data, size_t n, size_t frameSize) {
    const size_t want = partial_.size() + n;
    if (want > partial_.capacity()) partial_.reserve(std::min(frameSize, std::max(want, partial_.capacity() * 2)));
    partial_.append(data, n);
}

void FrameReader::release() {
    if (partial_.capacity() > kKeptCapacity) std::string().swap(partial_);
    else partial_.clear();
}

std::optional<nlohmann::json> FrameReader::parse(std::string_view body) {
    if (!shallow(body)) return std::nullopt;
    auto j = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

void FrameReader::feed(const char* data, size_t n) {
    consume(data, n, [this](std::string_view body) {
        ready_.emplace_back(body);
        return true;
    });
}

std::optional<nlohmann::json> FrameReader::next() {
    // Frames completed before a failure still come out, in order; nothing after it.
    if (ready_.empty()) return std::nullopt;
    auto j = parse(ready_.front());
    ready_.pop_front();
    if (!j) {
        ready_.clear();
        if (!failed_) fail("frame is not a JSON object");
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
