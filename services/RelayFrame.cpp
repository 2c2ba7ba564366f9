#include "services/RelayFrame.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace qv::services::relay {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over one frame's text. Every read either takes a well-formed piece or reports failure; the
// caller then leaves the frame to the full parser.
struct Scan {
    const char* p;
    const char* end;

    void skip() {
        while (p < end && space(*p)) ++p;
    }
    bool take(char c) {
        skip();
        if (p == end || *p != c) return false;
        ++p;
        return true;
    }
    bool literal(std::string_view word) {
        if (size_t(end - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0) return false;
        p += word.size();
        return true;
    }
    // A string of printable ASCII without escapes.
    bool string(std::string_view& out) {
        skip();
        if (p == end || *p != '"') return false;
        const char* start = ++p;
        const void* q = std::memchr(p, '"', size_t(end - p));
        if (!q) return false;
        const char* close = static_cast<const char*>(q);
        for (const char* c = start; c < close; ++c)
            if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) >= 0x80 || *c == '\\') return false;
        out = std::string_view(start, size_t(close - start));
        p = close + 1;
        return true;
    }
    // A JSON number, checked against the grammar.
    bool number() {
        if (p < end && *p == '-') ++p;
        if (p == end) return false;
        if (*p == '0') ++p;
        else if (digit(*p)) while (p < end && digit(*p)) ++p;
        else return false;
        if (p < end && *p == '.') {
            ++p;
            if (p == end || !digit(*p)) return false;
            while (p < end && digit(*p)) ++p;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-')) ++p;
            if (p == end || !digit(*p)) return false;
            while (p < end && digit(*p)) ++p;
        }
        return true;
    }
};

}  // namespace

std::optional<SendRequest> parseSend(std::string_view body) {
    Scan s{body.data(), body.data() + body.size()};
    if (!s.take('{')) return std::nullopt;
    SendRequest out;
    bool op = false, reliable = false, data = false;
    s.skip();
    if (s.p < s.end && *s.p == '}') return std::nullopt;  // {} is no send
    for (;;) {
        std::string_view key;
        if (!s.string(key) || !s.take(':')) return std::nullopt;
        s.skip();
        if (s.p == s.end) return std::nullopt;
        const char c = *s.p;
        if (key == "id") return std::nullopt;  // the full path answers requests that want an answer
        if (c == '"') {
            std::string_view v;
            if (!s.string(v)) return std::nullopt;
            if (key == "op") {
                if (op || v != "send") return std::nullopt;
                op = true;
            } else if (key == "data") {
                if (data) return std::nullopt;
                data = true;
                out.data = v;
            } else if (key == "reliable") {
                return std::nullopt;
            }
        } else if (c == 't' || c == 'f') {
            const bool value = c == 't';
            if (!s.literal(value ? "true" : "false")) return std::nullopt;
            if (key == "reliable") {
                if (reliable) return std::nullopt;
                reliable = true;
                out.reliable = value;
            } else if (key == "op" || key == "data") {
                return std::nullopt;
            }
        } else if (c == 'n') {
            if (!s.literal("null") || key == "op" || key == "data" || key == "reliable") return std::nullopt;
        } else if (c == '-' || digit(c)) {
            if (!s.number() || key == "op" || key == "data" || key == "reliable") return std::nullopt;
        } else {
            return std::nullopt;  // nested values and anything unusual
        }
        if (s.take(',')) continue;
        if (!s.take('}')) return std::nullopt;
        break;
    }
    s.skip();
    if (s.p != s.end || !op || !reliable || !data) return std::nullopt;
    return out;
}

namespace {

const std::array<int8_t, 256> kBase64 = [] {
    std::array<int8_t, 256> v{};
    v.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return v;
}();

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// `text` from its start: base64 characters, then up to two '=', up to the first character that is neither;
// its length when what follows is `end` and the base64 is canonical within `maxBytes`, else npos.
size_t quickBase64(std::string_view text, char end, size_t maxBytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && kBase64[p[i]] >= 0) ++i;
    const size_t body = i;
    while (i < n && p[i] == '=' && i - body < 2) ++i;
    if (i == n || p[i] != static_cast<unsigned char>(end)) return std::string_view::npos;
    const size_t pad = i - body;
    if (i % 4 != 0 || (i > 0 && i / 4 * 3 - pad > maxBytes) || (pad > 0 && body == 0)) return std::string_view::npos;
    if (pad == 1 && (kBase64[p[body - 1]] & 0x3) != 0) return std::string_view::npos;
    if (pad == 2 && (kBase64[p[body - 1]] & 0xf) != 0) return std::string_view::npos;
    return i;
}

}  // namespace

std::optional<SendRequest> quickSend(std::string_view body, size_t maxBytes) {
    static constexpr std::string_view opFirst = "{\"op\":\"send\",\"reliable\":", dataKey = ",\"data\":\"",
                                      dataFirst = "{\"data\":\"", opAfter = "\",\"op\":\"send\",\"reliable\":";
    SendRequest out;
    auto flag = [&](std::string_view& s) {
        if (startsWith(s, "true")) {
            out.reliable = true;
            s.remove_prefix(4);
            return true;
        }
        if (startsWith(s, "false")) {
            out.reliable = false;
            s.remove_prefix(5);
            return true;
        }
        return false;
    };
    if (startsWith(body, opFirst)) {
        std::string_view s = body.substr(opFirst.size());
        if (!flag(s) || !startsWith(s, dataKey)) return std::nullopt;
        s.remove_prefix(dataKey.size());
        const size_t n = quickBase64(s, '"', maxBytes);
        if (n == std::string_view::npos || s.substr(n) != "\"}") return std::nullopt;
        out.data = s.substr(0, n);
        return out;
    }
    if (startsWith(body, dataFirst)) {
        std::string_view s = body.substr(dataFirst.size());
        const size_t n = quickBase64(s, '"', maxBytes);
        if (n == std::string_view::npos) return std::nullopt;
        out.data = s.substr(0, n);
        s.remove_prefix(n);
        if (!startsWith(s, opAfter)) return std::nullopt;
        s.remove_prefix(opAfter.size());
        if (!flag(s) || s != "}") return std::nullopt;
        return out;
    }
    return std::nullopt;
}

bool canonicalBase64(std::string_view t, size_t maxBytes) {
    const auto& table = kBase64;
    if (t.size() % 4 != 0) return false;
    if (t.empty()) return true;
    const size_t pad = t[t.size() - 1] != '=' ? 0 : t[t.size() - 2] != '=' ? 1 : 2;
    if (t.size() / 4 * 3 - pad > maxBytes) return false;
    const size_t body = t.size() - pad;
    for (size_t i = 0; i < body; ++i)
        if (table[static_cast<unsigned char>(t[i])] < 0) return false;
    // The bits below the last whole byte must be zero, or two texts would stand for the same bytes.
    const int last = table[static_cast<unsigned char>(t[body - 1])];
    if (pad == 1 && (last & 0x3) != 0) return false;
    if (pad == 2 && (last & 0xf) != 0) return false;
    return true;
}

size_t appendMessageFrame(std::string& out, std::string_view senderId, bool reliable, std::string_view data) {
    // Members in the encoder's order (by name): data, event, reliable, senderId.
    static constexpr std::string_view a = "{\"data\":\"", b = "\",\"event\":\"message\",\"reliable\":",
                                      c = ",\"senderId\":\"", d = "\"}";
    const std::string_view flag = reliable ? "true" : "false";
    const size_t len = a.size() + data.size() + b.size() + flag.size() + c.size() + senderId.size() + d.size();
    // Into the room already there: the output buffer it goes into is kept, so this allocates nothing.
    if (out.capacity() < out.size() + 4 + len) out.reserve(std::max(out.size() + 4 + len, 2 * out.capacity()));
    const char head[4] = {static_cast<char>(len >> 24), static_cast<char>(len >> 16), static_cast<char>(len >> 8), static_cast<char>(len)};
    out.append(head, 4).append(a).append(data).append(b).append(flag).append(c).append(senderId).append(d);
    return 4 + len;
}

std::string messageFrame(std::string_view senderId, bool reliable, std::string_view data) {
    std::string out;
    appendMessageFrame(out, senderId, reliable, data);
    return out;
}

}  // namespace qv::services::relay
