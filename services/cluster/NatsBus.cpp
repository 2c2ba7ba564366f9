#include <nats/nats.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "services/cluster/MessageBus.h"
#include "services/cluster/NatsLoop.h"

namespace qv::services {

namespace {

// NKeys: an Ed25519 key written as base32 (RFC 4648, no padding) of a prefix, the key and a CRC-16
// (XMODEM, little-endian). A user's seed starts "SU", its public key "U".
constexpr uint8_t kSeedPrefix = 18 << 3, kUserPrefix = 20 << 3;

uint16_t crc16(const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(p[i]) << 8;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

std::string base32(const std::vector<uint8_t>& in) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    uint32_t buf = 0;
    int bits = 0;
    for (uint8_t c : in) {
        buf = (buf << 8) | c;
        for (bits += 8; bits >= 5; bits -= 5) out += abc[(buf >> (bits - 5)) & 31];
    }
    if (bits > 0) out += abc[(buf << (5 - bits)) & 31];
    return out;
}

std::optional<std::vector<uint8_t>> unbase32(const std::string& in) {
    std::vector<uint8_t> out;
    uint32_t buf = 0;
    int bits = 0;
    for (char c : in) {
        int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= '2' && c <= '7' ? c - '2' + 26 : -1;
        if (v < 0) return std::nullopt;
        buf = (buf << 5) | uint32_t(v);
        bits += 5;
        if (bits >= 8) {
            out.push_back(uint8_t(buf >> (bits - 8)));
            bits -= 8;
        }
    }
    return out;
}

// A user's NKey from its seed: the signing key and the public key as the server knows it.
struct NKey {
    std::vector<uint8_t> secret;  // crypto_sign_SECRETKEYBYTES
    std::string publicKey;
};

std::optional<NKey> nkeyFromSeed(const std::string& seed) {
    if (sodium_init() < 0) return std::nullopt;
    auto raw = unbase32(seed);
    if (!raw || raw->size() != 36 || ((*raw)[0] & 0xF8) != kSeedPrefix ||
        ((((*raw)[0] & 7) << 5) | (((*raw)[1] & 0xF8) >> 3)) != kUserPrefix ||
        crc16(raw->data(), 34) != uint16_t((*raw)[34] | ((*raw)[35] << 8))) {
        if (raw) sodium_memzero(raw->data(), raw->size());
        return std::nullopt;
    }
    NKey k;
    k.secret.resize(crypto_sign_SECRETKEYBYTES);
    std::vector<uint8_t> pub(1 + crypto_sign_PUBLICKEYBYTES);
    pub[0] = kUserPrefix;
    crypto_sign_seed_keypair(pub.data() + 1, k.secret.data(), raw->data() + 2);
    sodium_memzero(raw->data(), raw->size());
    const uint16_t crc = crc16(pub.data(), pub.size());
    pub.push_back(uint8_t(crc & 0xFF));
    pub.push_back(uint8_t(crc >> 8));
    k.publicKey = base32(pub);
    return k;
}

// The credentials file: `user=NAME` and `password=SECRET` lines, or a `seed=SU…` line (the node's NKey
// seed; the server lists its public key). Blank lines and `#` comments are skipped. What it holds never
// goes into a message: a mistake names the file and the line number only.
struct Credentials {
    std::string user, password;
    std::optional<NKey> nkey;
};

bool readCredentials(const std::string& file, Credentials& c, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot read the NATS credentials " + file;
        return false;
    }
    auto trim = [](std::string t) {
        const size_t first = t.find_first_not_of(" \t\r");
        if (first == std::string::npos) return std::string();
        return t.substr(first, t.find_last_not_of(" \t\r") + 1 - first);
    };
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        const std::string key = eq == std::string::npos ? "" : trim(line.substr(0, eq));
        std::string value = eq == std::string::npos ? "" : trim(line.substr(eq + 1));
        if (key == "user") c.user = value;
        else if (key == "password") c.password = value;
        else if (key == "seed" && (c.nkey = nkeyFromSeed(value))) {
        } else {
            error = file + ":" + std::to_string(n) +
                    (key == "seed" ? ": not an NKey user seed (SU…)" : ": expected user=NAME, password=SECRET or seed=SU…");
            sodium_memzero(value.data(), value.size());
            sodium_memzero(line.data(), line.size());
            return false;
        }
        sodium_memzero(value.data(), value.size());
        sodium_memzero(line.data(), line.size());
    }
    if (c.nkey ? !(c.user.empty() && c.password.empty()) : (c.user.empty() || c.password.empty())) {
        error = file + ": needs both user=NAME and password=SECRET, or seed=SU… alone";
        return false;
    }
    return true;
}

// A message as it came, or each of a batch in turn: a zero byte, then each message as a 4-byte length
// (big-endian) and its bytes (NatsLoop gathers them; nothing else starts with a zero byte).
void deliver(const MessageBus::Handler& handler, natsMsg* msg) {
    const char* subject = natsMsg_GetSubject(msg);
    std::string_view data(natsMsg_GetData(msg), size_t(natsMsg_GetDataLength(msg)));
    if (data.empty() || data[0] != '\0') return handler(subject, data);
    for (size_t at = 1; at + 4 <= data.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
        const size_t n = (size_t(p[0]) << 24) | (size_t(p[1]) << 16) | (size_t(p[2]) << 8) | p[3];
        at += 4;
        if (n > data.size() - at) return;  // cut short: the rest is not trusted
        handler(subject, data.substr(at, n));
        at += n;
    }
}

class NatsBus final : public MessageBus {
public:
    ~NatsBus() override {
        std::map<uint64_t, natsSubscription*> subs;
        std::map<uint64_t, std::shared_ptr<LaneSub>> laneSubs;
        {
            std::lock_guard lock(mutex_);
            subs.swap(subs_);
            laneSubs.swap(laneSubIds_);
            for (auto& l : lanes_) l->subs.store(std::make_shared<const std::vector<std::shared_ptr<LaneSub>>>());
        }
        for (auto& [id, sub] : subs) release(sub);
        for (auto& [id, sub] : laneSubs) natsSubscription_Unsubscribe(sub->sub);
        laneSubs.clear();
        closing_ = true;
        for (auto& l : lanes_) {
            if (l->loop) l->loop->flushOut();
        }
        for (auto& l : lanes_) {
            if (!l->conn) continue;
            if (l->loop) l->loop->shutDown(l->conn);
            natsConnection_Close(l->conn);
        }
        // The library reports each close on a thread of its own, after the disconnect: wait for the last
        // report, so no callback runs on a destroyed bus.
        {
            std::unique_lock lock(mutex_);
            closedCv_.wait_for(lock, std::chrono::seconds(5), [this] { return closed_ == opened_; });
        }
        for (auto& l : lanes_)
            if (l->conn) natsConnection_Destroy(l->conn);
        if (nkey_) sodium_memzero(nkey_->secret.data(), nkey_->secret.size());
    }

    bool open(const std::string& url, const std::string& name, std::string& error, std::function<void(bool)> onState,
              const std::string& caFile, const std::string& credentialsFile, const std::vector<asio::io_context*>& loops) {
        Credentials creds;
        if (!credentialsFile.empty() && !readCredentials(credentialsFile, creds, error)) return false;
        nkey_ = std::move(creds.nkey);
        onState_ = std::move(onState);
        // Over TLS the library's event-loop mode spins on a read that waits for the rest of a record (and
        // on a write the socket does not take): a TLS bus keeps the library's own threads.
        const bool tls = url.find("tls://") != std::string::npos || !caFile.empty();
        const bool onLoops = !loops.empty() && !tls;
        const size_t n = onLoops ? loops.size() : 1;
        for (size_t i = 0; i < n; ++i) {
            auto lane = std::make_unique<Lane>();
            lane->bus = this;
            lane->index = unsigned(i);
            if (onLoops) lane->loop = std::make_shared<NatsLoop>(*loops[i]);
            lanes_.push_back(std::move(lane));
        }
        for (auto& lane : lanes_) {
            natsOptions* opts = nullptr;
            if (natsOptions_Create(&opts) != NATS_OK) {
                error = "cannot create NATS options";
                return false;
            }
            natsOptions_SetURL(opts, url.c_str());
            if (url.find("tls://") != std::string::npos) natsOptions_SetSecure(opts, true);
            if (!caFile.empty() && natsOptions_LoadCATrustedCertificates(opts, caFile.c_str()) != NATS_OK) {
                error = "cannot read the certificate authority " + caFile + " for NATS: " + lastError();
                natsOptions_Destroy(opts);
                return false;
            }
            if (!creds.user.empty()) natsOptions_SetUserInfo(opts, creds.user.c_str(), creds.password.c_str());
            if (nkey_) natsOptions_SetNKey(opts, nkey_->publicKey.c_str(), &NatsBus::sign, this);
            natsOptions_SetName(opts, lanes_.size() > 1 ? (name + " lane " + std::to_string(lane->index)).c_str() : name.c_str());
            natsOptions_SetTimeout(opts, 2000);
            // Never give up on the bus: a node that lost it refuses new rooms until it is back.
            natsOptions_SetMaxReconnect(opts, -1);
            natsOptions_SetReconnectWait(opts, 250);
            natsOptions_SetPingInterval(opts, 1000);
            natsOptions_SetMaxPingsOut(opts, 2);
            // One shared pool of delivery threads instead of a thread per subscription: a node subscribes
            // once per connected player.
            natsOptions_UseGlobalMessageDelivery(opts, true);
            if (lane->loop) {
                // On a loop, a publish only asks the loop to write: everything published until then goes
                // out in one write at the end of the loop's turn, and no flusher thread wakes.
                lane->loop->install(opts);
                natsOptions_SetSendAsap(opts, true);
                lane->loop->afterRead([l = lane.get()] { l->poll(); });
            }
            // Without loops, published messages are left to the library's flusher thread, which gathers
            // them for about a millisecond: sending each at once from the publishing thread took 0.7 ms
            // off a crossing message's p50 but cost a write per message (docs/performance.md).
            natsOptions_SetDisconnectedCB(opts, &NatsBus::onDisconnected, lane.get());
            natsOptions_SetReconnectedCB(opts, &NatsBus::onReconnected, lane.get());
            natsOptions_SetClosedCB(opts, &NatsBus::onClosed, lane.get());
            natsStatus s = natsConnection_Connect(&lane->conn, opts);
            natsOptions_Destroy(opts);
            if (s != NATS_OK) {
                error = std::string("cannot connect to NATS at ") + url + ": " + lastError(s);
                lane->conn = nullptr;
                sodium_memzero(creds.password.data(), creds.password.size());
                return false;
            }
            ++opened_;
            lane->up = true;
        }
        sodium_memzero(creds.password.data(), creds.password.size());
        up_ = true;
        return true;
    }

    bool publish(const std::string& subject, std::string_view data) override { return publish(0, subject, data); }
    bool publish(unsigned lane, const std::string& subject, std::string_view data) override {
        Lane& l = *lanes_[lane % lanes_.size()];
        if (l.loop) {
            l.loop->publish(subject, data);  // while reconnecting, the library keeps it for the new server
            return true;
        }
        return natsConnection_Publish(l.conn, subject.c_str(), data.data(), static_cast<int>(data.size())) == NATS_OK;
    }
    unsigned lanes() const override { return unsigned(lanes_.size()); }
    bool onLoops() const override { return lanes_[0]->loop != nullptr; }

    uint64_t subscribe(const std::string& subject, Handler handler, const std::string& queueGroup) override {
        natsConnection* conn = lanes_[0]->conn;
        auto* h = new Handler(std::move(handler));
        natsSubscription* sub = nullptr;
        natsStatus s = queueGroup.empty() ? natsConnection_Subscribe(&sub, conn, subject.c_str(), &NatsBus::onMessage, h)
                                          : natsConnection_QueueSubscribe(&sub, conn, subject.c_str(), queueGroup.c_str(),
                                                                          &NatsBus::onMessage, h);
        if (s != NATS_OK) {
            delete h;
            return 0;
        }
        // The handler goes when the library says no delivery to it can start or is under way.
        natsSubscription_SetOnCompleteCB(sub, &NatsBus::onComplete, h);
        // A busy player must not be cut off by the library's default pending limits.
        natsSubscription_SetPendingLimits(sub, -1, -1);
        std::lock_guard lock(mutex_);
        const uint64_t id = nextId_++;
        subs_[id] = sub;
        return id;
    }

    uint64_t subscribeOnLane(unsigned lane, const std::string& subject, Handler handler) override {
        Lane& l = *lanes_[lane % lanes_.size()];
        if (!l.loop) return subscribe(subject, std::move(handler), {});
        // A synchronous subscription, polled by the lane's loop after each read: its messages never wait
        // for another thread.
        auto ls = std::make_shared<LaneSub>();
        ls->handler = std::move(handler);
        if (natsConnection_SubscribeSync(&ls->sub, l.conn, subject.c_str()) != NATS_OK) return 0;
        natsSubscription_SetPendingLimits(ls->sub, -1, -1);
        std::lock_guard lock(mutex_);
        const uint64_t id = nextId_++;
        laneSubIds_[id] = ls;
        ls->lane = &l;
        auto copy = std::make_shared<std::vector<std::shared_ptr<LaneSub>>>(*l.subs.load());
        copy->push_back(ls);
        l.subs.store(std::move(copy));
        return id;
    }

    void unsubscribe(uint64_t id) override {
        natsSubscription* sub = nullptr;
        std::shared_ptr<LaneSub> ls;
        {
            std::lock_guard lock(mutex_);
            if (auto it = subs_.find(id); it != subs_.end()) {
                sub = it->second;
                subs_.erase(it);
            } else if (auto lt = laneSubIds_.find(id); lt != laneSubIds_.end()) {
                ls = lt->second;
                laneSubIds_.erase(lt);
                auto copy = std::make_shared<std::vector<std::shared_ptr<LaneSub>>>();
                for (const auto& x : *ls->lane->subs.load())
                    if (x != ls) copy->push_back(x);
                ls->lane->subs.store(std::move(copy));
            }
        }
        if (sub) release(sub);
        // A poll under way may still hold it: the subscription is destroyed with its last holder.
        if (ls) natsSubscription_Unsubscribe(ls->sub);
    }

    bool flush(int timeoutMs) override {
        bool ok = true;
        for (auto& l : lanes_) {
            if (l->loop) l->loop->flushOut();
            ok = natsConnection_FlushTimeout(l->conn, timeoutMs) == NATS_OK && ok;
        }
        return ok;
    }
    bool connected() const override { return up_; }
    uint64_t reconnects() const override { return reconnects_; }

private:
    struct Lane;
    struct LaneSub {
        natsSubscription* sub = nullptr;
        Handler handler;
        Lane* lane = nullptr;
        ~LaneSub() {
            if (sub) natsSubscription_Destroy(sub);
        }
    };
    struct Lane {
        NatsBus* bus = nullptr;
        unsigned index = 0;
        natsConnection* conn = nullptr;
        std::shared_ptr<NatsLoop> loop;
        bool up = false;  // under the bus's mutex
        // Replaced whole under the bus's mutex, read by the loop without it.
        std::atomic<std::shared_ptr<const std::vector<std::shared_ptr<LaneSub>>>> subs{
            std::make_shared<const std::vector<std::shared_ptr<LaneSub>>>()};
        // On the lane's loop: hands what the last read brought to the subscriptions' handlers.
        void poll() {
            const auto list = subs.load();
            for (const auto& s : *list) {
                natsMsg* msg = nullptr;
                while (natsSubscription_NextMsg(&msg, s->sub, 0) == NATS_OK) {
                    deliver(s->handler, msg);
                    natsMsg_Destroy(msg);
                }
            }
        }
    };

    // The library's own account of the last failure on this thread (it names a certificate that could
    // not be verified, say), or the status's text.
    static std::string lastError(natsStatus s = NATS_ERR) {
        natsStatus last = NATS_OK;
        const char* text = nats_GetLastError(&last);
        if (text && *text) return text;
        return natsStatus_GetText(s);
    }
    static void release(natsSubscription* sub) {
        natsSubscription_Unsubscribe(sub);
        natsSubscription_Destroy(sub);
    }
    static void onComplete(void* closure) { delete static_cast<Handler*>(closure); }
    // Signs the server's nonce with the NKey (at every connection and reconnection).
    static natsStatus sign(char**, unsigned char** signature, int* length, const char* nonce, void* closure) {
        auto* self = static_cast<NatsBus*>(closure);
        *signature = static_cast<unsigned char*>(std::malloc(crypto_sign_BYTES));
        if (!*signature) return NATS_NO_MEMORY;
        crypto_sign_detached(*signature, nullptr, reinterpret_cast<const unsigned char*>(nonce), std::strlen(nonce),
                             self->nkey_->secret.data());
        *length = crypto_sign_BYTES;
        return NATS_OK;
    }
    static void onMessage(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
        deliver(*static_cast<Handler*>(closure), msg);
        natsMsg_Destroy(msg);
    }
    // The bus is up while every lane is: the first lane lost takes it down, the last one back brings it up.
    static void onDisconnected(natsConnection*, void* closure) {
        auto* lane = static_cast<Lane*>(closure);
        NatsBus* self = lane->bus;
        bool tell = false;
        {
            std::lock_guard lock(self->mutex_);
            lane->up = false;
            tell = self->up_.exchange(false);
        }
        if (tell && self->onState_ && !self->closing_) self->onState_(false);
    }
    static void onReconnected(natsConnection*, void* closure) {
        auto* lane = static_cast<Lane*>(closure);
        NatsBus* self = lane->bus;
        bool tell = false;
        {
            std::lock_guard lock(self->mutex_);
            lane->up = true;
            bool all = true;
            for (const auto& l : self->lanes_) all = all && l->up;
            if (all && !self->up_) {
                self->up_ = true;
                ++self->reconnects_;
                tell = true;
            }
        }
        if (tell && self->onState_) self->onState_(true);
    }
    static void onClosed(natsConnection*, void* closure) {
        NatsBus* self = static_cast<Lane*>(closure)->bus;
        std::lock_guard lock(self->mutex_);
        ++self->closed_;
        self->closedCv_.notify_all();
    }

    std::vector<std::unique_ptr<Lane>> lanes_;
    std::optional<NKey> nkey_;
    std::function<void(bool)> onState_;
    std::atomic<bool> up_{false};
    std::atomic<bool> closing_{false};
    int opened_ = 0, closed_ = 0;
    std::condition_variable closedCv_;
    std::atomic<uint64_t> reconnects_{0};
    std::mutex mutex_;
    std::map<uint64_t, natsSubscription*> subs_;
    std::map<uint64_t, std::shared_ptr<LaneSub>> laneSubIds_;
    uint64_t nextId_ = 1;
};

}  // namespace

std::unique_ptr<MessageBus> connectNats(const std::string& url, const std::string& name, std::string& error,
                                        std::function<void(bool up)> onState, const std::string& caFile,
                                        const std::string& credentialsFile, std::vector<asio::io_context*> loops) {
    auto bus = std::make_unique<NatsBus>();
    if (!bus->open(url, name, error, std::move(onState), caFile, credentialsFile, loops)) return nullptr;
    return bus;
}

}  // namespace qv::services
