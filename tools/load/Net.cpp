/*
 * Runs asio event loops on their own threads and speaks the client side of a length-prefixed JSON
 * protocol over them, either bare or inside WebSocket messages. Requests are built into a
 * connection's `out` buffer and written by `flush`; answers gather in its `in` buffer, where
 * `begin` and `end` bound the unread bytes and `takeFrame` cuts frames off the front. `request`
 * ties the two directions together by id, and the sign-up, sign-in and matching calls are built on
 * it. Relayed messages bypass the JSON library: their body is built once, and a time stamp is
 * written into it and read back as text.
 */
#include "Net.h"

#include <cstring>
#include <future>

namespace qv::load {

Loops::Loops(int n) {
    for (int i = 0; i < n; ++i) {
        ios_.push_back(std::make_unique<asio::io_context>(1));
        // Without a guard, `run()` would return at once on a context that has no work yet.
        guards_.push_back(asio::make_work_guard(*ios_.back()));
    }
    for (int i = 0; i < n; ++i) threads_.emplace_back([io = ios_[size_t(i)].get()] { io->run(); });
}

Loops::~Loops() { stop(); }

// The lambda may capture by reference because the caller blocks until it has run. Never call this
// from loop i's own thread, or after `stop`: the posted work could not run and the wait would not
// end.
void Loops::call(int i, std::function<void()> f) {
    std::promise<void> done;
    asio::post(io(i), [&] {
        f();
        done.set_value();
    });
    done.get_future().wait();
}

// Handlers still queued are abandoned, not finished. The `joinable` test lets the destructor call
// this again after an explicit stop.
void Loops::stop() {
    guards_.clear();
    for (auto& io : ios_) io->stop();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

void Conn::closeHard() {
    std::error_code ignored;
    if (!sock.is_open()) return;
    // Must come before the close: a zero linger time is what turns the close into a reset.
    sock.set_option(asio::socket_base::linger(true, 0), ignored);
    sock.close(ignored);
}

namespace {
// A plain flag shared by all loops without locking, so set it before any connection is in use;
// changing it midway would make buffered bytes be read with the wrong framing.
bool gWebSocket = false;

// Of the buffered bytes: the size of the next whole unit (a frame, or a WebSocket message with its
// header), 0 while not known yet.
size_t nextUnit(const Conn& c) {
    const size_t have = c.end - c.begin;
    const auto* p = reinterpret_cast<const unsigned char*>(c.in.data() + c.begin);
    // The length is big-endian and excludes its own 4 bytes: 00 00 01 00 gives 4 + 256 = 260.
    if (!gWebSocket) return have < 4 ? 0 : 4 + ((size_t(p[0]) << 24) | (size_t(p[1]) << 16) | (size_t(p[2]) << 8) | p[3]);
    if (have < 2) return 0;
    // The low 7 bits are the length itself up to 125; 126 means the length is in the next 2 bytes,
    // 127 in the next 8.
    const size_t len7 = p[1] & 0x7F;
    if (len7 < 126) return 2 + len7;
    if (len7 == 126) return have < 4 ? 0 : 4 + ((size_t(p[2]) << 8) | p[3]);
    if (have < 10) return 0;
    size_t len = 0;
    for (int i = 2; i < 10; ++i) len = (len << 8) | p[i];
    return 10 + len;
}
}  // namespace

void useWebSocket(bool on) { gWebSocket = on; }
bool webSocket() { return gWebSocket; }

std::optional<std::string_view> takeFrame(Conn& c) {
    if (gWebSocket) {
        const size_t unit = nextUnit(c);
        if (unit == 0 || c.end - c.begin < unit) return std::nullopt;
        if (unit > 10 + 4 + size_t(kMaxFrame)) throw LoadError("the server sent a message over the limit");
        const auto* p = reinterpret_cast<const unsigned char*>(c.in.data() + c.begin);
        const size_t head = (p[1] & 0x7F) < 126 ? 2 : (p[1] & 0x7F) == 126 ? 4 : 10;
        const uint8_t opcode = p[0] & 0x0F;
        if (opcode == 0x8) throw LoadError("the server closed the WebSocket");
        // Only an unfragmented, unmasked binary message is accepted. Text, ping and continuation
        // frames all end up here too.
        if (opcode != 0x2 || !(p[0] & 0x80) || (p[1] & 0x80)) throw LoadError("the server sent an unexpected WebSocket frame");
        const char* f = c.in.data() + c.begin + head;
        const size_t n = unit - head;
        const auto* q = reinterpret_cast<const unsigned char*>(f);
        // The inner length must fill the message exactly: a 20-byte message has to announce 16.
        if (n < 4 || ((size_t(q[0]) << 24) | (size_t(q[1]) << 16) | (size_t(q[2]) << 8) | q[3]) != n - 4)
            throw LoadError("the server sent a message that is not one frame");
        c.begin += unit;
        // The view points into `c.in`. Moving `begin` leaves the bytes in place, but the next
        // `readMore` may shift or overwrite them.
        return std::string_view(f + 4, n - 4);
    }
    const size_t have = c.end - c.begin;
    if (have < 4) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(c.in.data() + c.begin);
    const uint32_t len = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    // Tested before the body has arrived, so an excessive length fails at once instead of making
    // the buffer grow for it.
    if (len > kMaxFrame) throw LoadError("the server sent a frame over the limit");
    if (have - 4 < len) return std::nullopt;
    std::string_view frame(c.in.data() + c.begin + 4, len);
    c.begin += 4 + len;
    return frame;
}

// Keeps `begin <= end <= in.size()` and makes room before reading. Unread bytes are moved to the
// front only when less than 1024 bytes are free behind them, which spares a copy on most small
// reads.
awaitable<void> readMore(Conn& c) {
    if (c.begin == c.end) {
        c.begin = c.end = 0;
    } else if (c.begin > 0 && c.in.size() - c.end < 1024) {
        std::memmove(c.in.data(), c.in.data() + c.begin, c.end - c.begin);
        c.end -= c.begin;
        c.begin = 0;
    }
    // A frame larger than the buffer makes it grow to hold that frame.
    if (const size_t need = nextUnit(c)) {
        // With the initial 4096-byte buffer, a 10000-byte bare frame needs 10004 bytes, so its
        // start moves to the front and the buffer grows to exactly that.
        if (need <= 14 + kMaxFrame && c.begin + need > c.in.size()) {
            std::memmove(c.in.data(), c.in.data() + c.begin, c.end - c.begin);
            c.end -= c.begin;
            c.begin = 0;
            if (need > c.in.size()) c.in.resize(need);
        }
    }
    // A read into zero free bytes would complete without progress. This happens, for instance,
    // when a handshake answer reaches 4096 bytes without its blank line.
    if (c.end == c.in.size()) c.in.resize(c.in.size() * 2);
    const size_t n = co_await c.sock.async_read_some(asio::buffer(c.in.data() + c.end, c.in.size() - c.end), use_awaitable);
    c.end += n;
}

awaitable<std::string_view> nextFrame(Conn& c) {
    for (;;) {
        // Look in the buffer first: one read may have brought several frames, and waiting on the
        // socket then could block with an answer already here.
        if (auto f = takeFrame(c)) co_return *f;
        co_await readMore(c);
    }
}

void appendFrame(std::string& out, std::string_view body) {
    const auto len = uint32_t(body.size());
    if (gWebSocket) {
        // The WebSocket length also covers the 4-byte frame prefix, so a 121-byte body still fits
        // the short form (125) while 122 needs the two-byte one.
        const uint64_t n = uint64_t(len) + 4;
        out += char(0x82);
        if (n < 126) {
            out += char(0x80 | n);
        } else if (n <= 0xFFFF) {
            out += char(0x80 | 126);
            out += char(n >> 8);
            out += char(n);
        } else {
            out += char(0x80 | 127);
            for (int i = 7; i >= 0; --i) out += char(n >> (8 * i));
        }
        out.append(4, '\0');  // the mask key
    }
    const char head[4] = {char(len >> 24), char(len >> 16), char(len >> 8), char(len)};
    out.append(head, 4);
    out.append(body);
}

// Nothing may be appended to `c.out` while the write is pending: that could reallocate the memory
// being sent, and the `clear` would drop the new frame.
awaitable<void> flush(Conn& c) {
    if (c.out.empty()) co_return;
    co_await asio::async_write(c.sock, asio::buffer(c.out), use_awaitable);
    c.out.clear();
}

awaitable<void> connect(Conn& c, const tcp::endpoint& to) {
    co_await c.sock.async_connect(to, use_awaitable);
    c.sock.set_option(tcp::no_delay(true));
    if (!gWebSocket) co_return;
    const std::string hello = "GET / HTTP/1.1\r\nHost: " + to.address().to_string() +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                              "Sec-WebSocket-Version: 13\r\n\r\n";
    co_await asio::async_write(c.sock, asio::buffer(hello), use_awaitable);
    for (;;) {
        const std::string_view got(c.in.data() + c.begin, c.end - c.begin);
        if (const size_t end = got.find("\r\n\r\n"); end != std::string_view::npos) {
            if (got.rfind("HTTP/1.1 101", 0) != 0) throw LoadError("the WebSocket handshake was refused");
            // Step past the blank line only. Bytes behind it are already WebSocket data and stay
            // buffered for `takeFrame`.
            c.begin += end + 4;
            co_return;
        }
        if (got.size() > 4096) throw LoadError("no answer to the WebSocket handshake");
        co_await readMore(c);
    }
}

awaitable<json> request(Conn& c, json r, const std::function<void(const json&)>& onEvent) {
    const int64_t id = c.nextId++;
    r["id"] = id;
    appendFrame(c.out, r.dump());
    co_await flush(c);
    for (;;) {
        const std::string_view f = co_await nextFrame(c);
        // Parsing without exceptions yields a discarded value on bad input, which the object test
        // below turns into a `LoadError`.
        json m = json::parse(f, nullptr, false);
        if (!m.is_object()) throw LoadError("the server sent a frame that is not a JSON object");
        if (auto it = m.find("id"); it != m.end() && it->is_number_integer() && it->get<int64_t>() == id) co_return m;
        if (onEvent && m.contains("event")) onEvent(m);
    }
}

namespace {
// The fallback text differs from "Ok", so an answer without a status counts as a refusal.
std::string statusOf(const json& m) { return m.value("status", std::string("(no status)")); }
}  // namespace

// `status` is set for refusals as well, so the caller can tell why it got no account. It is
// written after a suspension and must outlive the coroutine.
awaitable<std::optional<Account>> signUp(Conn& c, const std::string& name, std::string& status) {
    json q = {{"op", "signUp"}, {"name", name}};
    json a = co_await request(c, std::move(q));
    status = statusOf(a);
    if (status != "Ok") co_return std::nullopt;
    Account out{a["account"].value("id", ""), a.value("key", "")};
    if (out.id.empty() || out.key.empty()) throw LoadError("sign-up answered without an account or key");
    co_return out;
}

awaitable<std::string> signIn(Conn& c, const Account& a) {
    json q = {{"op", "signIn"}, {"accountId", a.id}, {"key", a.key}};
    json r = co_await request(c, std::move(q));
    co_return statusOf(r);
}

awaitable<bool> quickMatch(Conn& c) {
    std::optional<bool> connected;
    const std::function<void(const json&)> watch = [&](const json& e) {
        if (e.value("event", "") == "roomConnected") connected = e.value("success", false);
    };
    json q = {{"op", "quickMatch"}};
    // The event may arrive before the answer, so `watch` has to listen during the request too;
    // otherwise the loop below would wait for an event already passed.
    json r = co_await request(c, std::move(q), watch);
    if (statusOf(r) != "Ok") co_return false;
    while (!connected) {
        const std::string_view f = co_await nextFrame(c);
        json m = json::parse(f, nullptr, false);
        if (m.is_object()) watch(m);
    }
    co_return *connected;
}

// --- Relayed messages ------------------------------------------------------------------------------------

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kStampBytes = 9;  // 8 bytes of time and one more, so the stamp is 12 whole base64 characters
constexpr size_t kStampChars = 12;

int sextet(char ch) {
    if (ch >= 'A' && ch <= 'Z') return ch - 'A';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9') return ch - '0' + 52;
    if (ch == '+') return 62;
    if (ch == '/') return 63;
    return -1;
}

// Writes exactly 12 characters and no terminator. The time goes lowest byte first, so ns = 1
// starts with bytes 01 00 00, which encode as "AQAA".
void encodeStamp(char* out, int64_t ns) {
    unsigned char b[kStampBytes];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(uint64_t(ns) >> (8 * i));
    // Filler that completes the last group of three; `messageStamp` decodes it and ignores it.
    b[8] = 0x51;
    for (size_t i = 0; i < kStampBytes; i += 3) {
        const uint32_t v = (uint32_t(b[i]) << 16) | (uint32_t(b[i + 1]) << 8) | b[i + 2];
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
}
}  // namespace

std::string base64(const std::string& bytes) {
    std::string out;
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
    }
    // One leftover byte gives two characters and "==", two give three and "=": "A" becomes "QQ==".
    if (i < bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Payloads below 9 bytes are raised to 9 so that the stamp always fits.
MessageFrames::MessageFrames(size_t payloadBytes) : payload_(std::max(payloadBytes, kStampBytes)) {
    // The rest of the payload looks like a duel message: a few tagged fields of digits.
    std::string bytes(payload_, '\0');
    const std::string filler = "<g>4821<g><c>2<c><m>1<m>";
    for (size_t i = kStampBytes; i < payload_; ++i) bytes[i] = filler[(i - kStampBytes) % filler.size()];
    const std::string head = R"({"op":"send","reliable":true,"data":")";
    body_ = head + base64(bytes) + R"("})";
    // Counted from the 4-byte length prefix, not from the start of the body.
    stampAt_ = 4 + head.size();
}

void MessageFrames::appendSend(std::string& out, int64_t ns) const {
    appendFrame(out, body_);
    // From the end: a WebSocket header may come before the frame.
    encodeStamp(out.data() + out.size() - 4 - body_.size() + stampAt_, ns);
}

// Searches the text instead of parsing JSON, which keeps the cost per received message low. A
// `data` string that is too short or has a character outside the base64 alphabet in its first 12
// gives no stamp.
std::optional<int64_t> messageStamp(std::string_view frame) {
    if (frame.find(R"("message")") == std::string_view::npos && frame.find(R"("send")") == std::string_view::npos)
        return std::nullopt;
    size_t at = frame.find(R"("data":)");
    if (at == std::string_view::npos) return std::nullopt;
    // Skips the 7 characters of `"data":`, leaving `at` just behind the colon.
    at += 7;
    while (at < frame.size() && frame[at] == ' ') ++at;
    if (at >= frame.size() || frame[at] != '"' || frame.size() - at - 1 < kStampChars) return std::nullopt;
    const char* p = frame.data() + at + 1;
    unsigned char b[kStampBytes];
    for (size_t g = 0; g < kStampChars / 4; ++g) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const int s = sextet(p[g * 4 + size_t(k)]);
            if (s < 0) return std::nullopt;
            v = (v << 6) | uint32_t(s);
        }
        b[g * 3] = uint8_t(v >> 16);
        b[g * 3 + 1] = uint8_t(v >> 8);
        b[g * 3 + 2] = uint8_t(v);
    }
    uint64_t ns = 0;
    for (int i = 0; i < 8; ++i) ns |= uint64_t(b[i]) << (8 * i);
    return int64_t(ns);
}

}  // namespace qv::load
