#include "clients/RequestCore.h"

#include "engine/Debug.h"
#include "services/FrameReader.h"

namespace qv {

using nlohmann::json;

RequestCore::RequestCore(Transport& transport, Options options) : transport_(transport), o_(std::move(options)) {
    if (o_.servers.empty()) o_.servers.push_back({"127.0.0.1", 49172});
    current_ = o_.servers.size() - 1;  // the first open starts at the first server
}

std::string RequestCore::where() const {
    const auto& [host, port] = o_.servers[current_];
    return host + ":" + std::to_string(port);
}

void RequestCore::request(json m, ServiceConnection::OnReply done) {
    if (done) {
        const int64_t id = nextId_++;
        m["id"] = id;
        const int timer = transport_.startTimer(o_.limit, [this, id] {
            auto it = pending_.find(id);
            if (it == pending_.end()) return;
            it->second.timer = 0;
            reply(id, {Reply::Kind::TimedOut, {}, {}, false});
        });
        pending_[id] = {std::move(done), timer};
    }
    std::string frame = services::FrameReader::encode(m);
    if (link_ == Link::Open) {
        sentSinceBeat_ = true;
        write(std::move(frame));
        return;
    }
    held_.push_back(std::move(frame));
    if (link_ == Link::Closed) openFirst();
}

void RequestCore::reply(int64_t id, Reply r) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    auto done = std::move(it->second.done);
    if (it->second.timer) transport_.cancelTimer(it->second.timer);
    pending_.erase(it);
    o_.sink([done = std::move(done), r = std::move(r)] { done(r); });
}

void RequestCore::write(std::string frame) { transport_.write(std::move(frame)); }

// Tries the servers in turn, from the one after the server last used (a lost server is most likely
// gone), until one takes the connection.
void RequestCore::openFirst() {
    link_ = Link::Opening;
    tried_ = 0;
    current_ = (current_ + 1) % o_.servers.size();
    tryServer();
}

void RequestCore::next(const std::string& why) {
    if (++tried_ >= o_.servers.size()) return fail(why, false);
    Debug::log("Network services: " + why + "; trying the next server");
    current_ = (current_ + 1) % o_.servers.size();
    tryServer();
}

void RequestCore::tryServer() {
    // A server that takes neither the connection nor a refusal (a machine gone from the network) is
    // passed over once the time limit is up.
    openTimer_ = transport_.startTimer(o_.limit, [this] {
        openTimer_ = 0;
        if (link_ != Link::Opening) return;
        transport_.close();
        next("cannot reach " + where() + ": timed out");
    });
    const auto& [host, port] = o_.servers[current_];
    transport_.connect(host, port);
}

void RequestCore::opened() {
    if (link_ != Link::Opening) return;
    if (openTimer_) transport_.cancelTimer(openTimer_);
    openTimer_ = 0;
    link_ = Link::Open;
    std::vector<std::string> out;
    if (greeting_) out.push_back(services::FrameReader::encode(*greeting_));
    for (auto& f : held_) out.push_back(std::move(f));
    held_.clear();
    const uint64_t gen = generation_;
    for (auto& f : out) {
        write(std::move(f));
        if (gen != generation_) return;  // the write failed and closed the link
    }
    armBeat();
}

void RequestCore::armBeat() {
    sentSinceBeat_ = false;
    beatTimer_ = transport_.startTimer(o_.heartbeat, [this] {
        beatTimer_ = 0;
        if (link_ != Link::Open) return;
        const uint64_t gen = generation_;
        if (!sentSinceBeat_) write(services::FrameReader::encode(json{{"op", "ping"}}));
        if (gen == generation_) armBeat();
    });
}

void RequestCore::received(json m) {
    if (link_ != Link::Open) return;
    if (m.contains("event")) {
        // A draining server sends its players elsewhere: the next server takes the session at once.
        if (m.value("event", "") == "move") {
            fail("the game service moves this player to another server", true);
            if (greeting_) openFirst();
            return;
        }
        o_.sink([on = o_.onEvent, ev = std::move(m)] { on(ev); });
        return;
    }
    auto id = m.find("id");
    if (id != m.end() && id->is_number_integer()) {
        const int64_t rid = id->get<int64_t>();
        reply(rid, {Reply::Kind::Answer, std::move(m), {}, false});
    }
}

void RequestCore::ended(const std::string& why) {
    if (link_ == Link::Opening) {
        if (openTimer_) transport_.cancelTimer(openTimer_);
        openTimer_ = 0;
        return next(why);
    }
    if (link_ == Link::Open) fail(why, true);
}

void RequestCore::refused(const std::string& why, bool untrusted) { fail(why, link_ == Link::Open, untrusted); }

void RequestCore::drop() {
    if (link_ == Link::Open) fail("connection dropped", true);
    else close();
}

void RequestCore::shutdown() {
    close();
    failAll();
}

// Closes the link and fails every outstanding request; `wasOpen` also tells the owner.
void RequestCore::fail(const std::string& why, bool wasOpen, bool untrusted) {
    Debug::log("Network services: " + why);
    close();
    failAll(why, untrusted);
    if (wasOpen) o_.sink([on = o_.onEvent] { on(json{{"event", "connectionLost"}}); });
}

void RequestCore::failAll(const std::string& why, bool untrusted) {
    std::vector<int64_t> ids;
    for (const auto& [id, p] : pending_) ids.push_back(id);
    for (int64_t id : ids) reply(id, {Reply::Kind::Failed, {}, why, untrusted});
}

void RequestCore::close() {
    ++generation_;
    transport_.close();
    if (openTimer_) transport_.cancelTimer(openTimer_);
    if (beatTimer_) transport_.cancelTimer(beatTimer_);
    openTimer_ = beatTimer_ = 0;
    held_.clear();
    link_ = Link::Closed;
}

}  // namespace qv
