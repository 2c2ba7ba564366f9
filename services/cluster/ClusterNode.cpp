#include "services/cluster/ClusterNode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

#include <asio/steady_timer.hpp>

#include "engine/Debug.h"
#include "services/Base64.h"
#include "services/Database.h"
#include "services/Metrics.h"
#include "services/SecureRandom.h"

namespace qv::services {

using nlohmann::json;

namespace {

json status(Status s) { return {{"status", toString(s)}}; }

// Pushed by the player's own node as soon as it takes a request that may lead to a room elsewhere;
// the host's own roomProgress is dropped in onNodeMessage(), so the player does not hear it twice.
const json kProgress = {{"event", "roomProgress"}, {"progress", RoomService::kSetupProgress}};
// The one answer for a room that could not be made, whether the host refused, was lost, did not
// reply in time or the store failed.
const json kNotMade = {{"event", "roomConnected"}, {"success", false}};

// Makes matchmaking transactions take turns across the nodes: two players who ask at once on two nodes
// must see each other (otherwise each would miss the other's uncommitted ticket and wait).
constexpr const char* kMatchLock = "SELECT pg_advisory_xact_lock(7361003)";

// The name becomes part of the bus subject "qv.node.<key>", where a dot separates tokens and '*'
// and '>' are wildcards, so none of these may appear in it. The ranges are spelled out because
// isalnum() depends on the locale.
bool plainName(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// Each call gives a new key for the same id, so that a restarted or reconnected node is not taken
// for its former self, whose rows and guests may still exist elsewhere. Without random bytes the
// steady clock's count serves as the suffix.
std::string drawKey(const std::string& id) {
    auto hex = SecureRandom::hex(4);
    return id + "-" + (hex ? *hex : std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
}

// Runs `job` as a write of the store and hands its result (a StorageError answer when the write did not
// commit) to `then`, on the storage's thread.
void write(StorageThreads& storage, std::function<json(ServiceCore&)> job, std::function<void(json)> then) {
    // Shared because two separate callbacks use it: the job fills it and the commit callback reads
    // it. It starts as JSON null, so a job that never set it also ends as StorageError by way of
    // is_object().
    auto result = std::make_shared<json>();
    storage.write([job = std::move(job), result](ServiceCore& core) { *result = job(core); },
                  [result, then = std::move(then)](bool committed) {
                      then(committed && result->is_object() ? std::move(*result) : status(Status::StorageError));
                  });
}

void read(StorageThreads& storage, std::function<json(ServiceCore&)> job, std::function<void(json)> then) {
    // With no commit to wait for, the job's answer goes straight to `then`, still on the storage's
    // thread.
    storage.read([job = std::move(job), then = std::move(then)](ServiceCore& core) { then(job(core)); });
}

// An answer with no "status" counts as a failure. The literal has to match what toString() gives
// for Status::Ok.
bool isOk(const json& j) { return j.value("status", "") == "Ok"; }

// A relayed frame crosses the bus as its JSON text; the 4-byte length goes on again at the other end.
std::string body(const std::string& frame) { return frame.size() >= 4 ? frame.substr(4) : std::string(); }
// The length is big-endian and leaves out its own 4 bytes: a text of 300 bytes (0x012C) gets the
// prefix 0, 0, 1, 44.
std::string framed(const std::string& text) {
    const uint32_t n = uint32_t(text.size());
    std::string out{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return out + text;
}

}  // namespace

// --- The shared tables -------------------------------------------------------------------------------------

bool ClusterNode::createTables(Database& db, std::string& error) {
    // Idempotent, and under the migration lock's twin so that nodes starting at once do not collide.
    Transaction tx(db);
    if (!tx.ok() || db.prepare("SELECT pg_advisory_xact_lock(7361004)").step() != Statement::Step::Row ||
        !db.exec(R"sql(
        CREATE TABLE IF NOT EXISTS cluster_nodes(
            node_key TEXT PRIMARY KEY,
            seen TIMESTAMPTZ NOT NULL DEFAULT now());
        CREATE TABLE IF NOT EXISTS cluster_presence(
            node_key TEXT NOT NULL,
            connection BIGINT NOT NULL,
            account TEXT NOT NULL,
            name TEXT NOT NULL,
            PRIMARY KEY(node_key, connection));
        CREATE INDEX IF NOT EXISTS cluster_presence_by_account ON cluster_presence(account);
        CREATE TABLE IF NOT EXISTS cluster_match_queue(
            id BIGSERIAL PRIMARY KEY,
            node_key TEXT NOT NULL,
            connection BIGINT NOT NULL,
            account TEXT NOT NULL,
            name TEXT NOT NULL);
        CREATE TABLE IF NOT EXISTS cluster_invitations(
            id TEXT PRIMARY KEY,
            seq BIGSERIAL,
            node_key TEXT NOT NULL,
            connection BIGINT NOT NULL,
            inviter_account TEXT NOT NULL,
            inviter_name TEXT NOT NULL,
            inviter_pid TEXT NOT NULL,
            invitee TEXT NOT NULL);
        CREATE INDEX IF NOT EXISTS cluster_invitations_by_invitee ON cluster_invitations(invitee, seq);
        CREATE INDEX IF NOT EXISTS cluster_invitations_by_inviter ON cluster_invitations(inviter_account);
        CREATE TABLE IF NOT EXISTS cluster_revocations(
            seq BIGSERIAL PRIMARY KEY,
            token_hash TEXT NOT NULL,
            node_key TEXT NOT NULL,
            at TIMESTAMPTZ NOT NULL DEFAULT now());
        CREATE INDEX IF NOT EXISTS cluster_revocations_by_time ON cluster_revocations(at);
        ALTER TABLE cluster_match_queue ADD COLUMN IF NOT EXISTS rating BIGINT NOT NULL DEFAULT 1500;
        ALTER TABLE cluster_match_queue ADD COLUMN IF NOT EXISTS queued TIMESTAMPTZ NOT NULL DEFAULT clock_timestamp();
        )sql") ||
        !tx.commit()) {
        error = "cannot make the cluster's tables: " + db.lastError();
        return false;
    }
    return true;
}

namespace {

// Every trace of a node in the shared tables; with `voidAtMs`, the duels it held and did not decide are
// void (its memory, which held them, is gone).
void forget(ServiceCore& core, const std::string& nodeKey, std::optional<int64_t> voidAtMs = std::nullopt) {
    Database& db = core.database();
    for (const char* sql : {"DELETE FROM cluster_presence WHERE node_key = ?", "DELETE FROM cluster_match_queue WHERE node_key = ?",
                            "DELETE FROM cluster_invitations WHERE node_key = ?", "DELETE FROM cluster_nodes WHERE node_key = ?"})
        db.prepare(sql).bind(1, nodeKey).run();
    if (voidAtMs) core.matches().voidRunning(nodeKey, *voidAtMs);
}

}  // namespace

// --- Start and stop ----------------------------------------------------------------------------------------

ClusterNode::ClusterNode(const Options& o, StorageThreads& storage, ServiceProtocol& protocol, Hooks hooks)
    : options_(o), storage_(storage), protocol_(protocol), hooks_(std::move(hooks)) {}

std::unique_ptr<ClusterNode> ClusterNode::start(const Options& options, StorageThreads& storage, ServiceProtocol& protocol,
                                                Hooks hooks, std::string& error) {
    if (!plainName(options.nodeId)) {
        error = "--node-id must be 1 to 64 letters, digits, '-' or '_'";
        return nullptr;
    }
    std::unique_ptr<ClusterNode> n(new ClusterNode(options, storage, protocol, std::move(hooks)));
    n->key_ = drawKey(options.nodeId);
    ClusterNode* raw = n.get();
    n->busOwned_ = connectNats(options.busUrl, "qorvex-services " + options.nodeId, error, [raw](bool up) {
        // Called on the library's thread, which must not wait for the bus's own calls: handled on another.
        // In the order the library told them (a loss, then the comeback), however the threads run.
        const uint64_t seq = ++raw->busStateSeq_;
        std::thread([raw, up, seq] {
            std::unique_lock lock(raw->busStateMutex_);
            raw->busStateCv_.wait(lock, [&] { return raw->busStateDone_ + 1 == seq; });
            lock.unlock();
            raw->busState(up);
            lock.lock();
            raw->busStateDone_ = seq;
            raw->busStateCv_.notify_all();
        }).detach();
    }, options.busCa, options.busCredentials, n->hooks_.loops);
    if (!n->busOwned_) return nullptr;
    MessageBus& bus = *n->busOwned_;
    bool made = false;
    std::string why;
    storage.write([&](ServiceCore& core) {
        made = createTables(core.database(), why);
        // Revocations are read from a little before the node started on (none concerns it yet).
        Statement now = core.database().prepare("SELECT (extract(epoch FROM now()) * 1000)::bigint");
        if (made && now.step() == Statement::Step::Row) n->revocationsReadMs_ = now.getInt(0);
    }, {});
    storage.flush();
    if (!made) {
        error = why;
        return nullptr;
    }
    n->joined_ = true;
    n->busUp_ = bus.connected();
    n->subscribeNode();
    bus.subscribe("qv.heartbeat", [p = n.get()](std::string_view, std::string_view d) { p->onHeartbeat(d); });
    bus.subscribe("qv.revoke", [p = n.get()](std::string_view, std::string_view d) {
        const auto m = json::parse(d, nullptr, false);
        if (!m.is_object() || m.value("from", "") == p->nodeKey() || !m.contains("hashes") || !m["hashes"].is_array()) return;
        std::vector<std::string> hashes;
        for (const auto& h : m["hashes"])
            if (h.is_string()) hashes.push_back(h.get<std::string>());
        p->protocol_.revokeFromPeer(hashes);
    });
    // On the server's loops nothing goes out before they run, right after this: the subscriptions are
    // the first thing each lane writes.
    if (!bus.onLoops()) bus.flush(2000);
    n->ticker_ = std::thread([p = n.get()] {
        while (!p->stopping_) {
            p->tick();
            std::unique_lock lock(p->tickMutex_);
            p->tickCv_.wait_for(lock, std::chrono::milliseconds(p->options_.heartbeatMs), [p] { return p->stopping_.load(); });
        }
    });
    Debug::log("qorvex-services: node " + n->key_ + " joined the cluster");
    return n;
}

ClusterNode::~ClusterNode() {
    stopping_ = true;
    tickCv_.notify_all();
    if (ticker_.joinable()) ticker_.join();
    busOwned_.reset();  // waits for the deliveries under way
    // A node that stops in order takes its rows along; one that dies leaves them to its peers. One that
    // never joined (no bus at start) has none, and the tables may not even be there.
    if (!joined_) return;
    const std::string key = nodeKey();
    storage_.write([key, now = storage_.options().clock()](ServiceCore& core) { forget(core, key, now); }, {});
    storage_.flush();
}

void ClusterNode::subscribeNode() {
    std::string key;
    {
        std::lock_guard lock(mutex_);
        key = key_;
    }
    auto handler = [this](std::string_view, std::string_view d) { onNodeMessage(d); };
    std::vector<uint64_t> subs{bus().subscribeOnLane(0, "qv.node." + key, handler)};
    for (unsigned i = 0; i < bus().lanes(); ++i)
        subs.push_back(bus().subscribeOnLane(i, "qv.node." + key + "." + std::to_string(i), handler));
    {
        std::lock_guard lock(mutex_);
        subs.swap(nodeSubs_);
    }
    for (uint64_t old : subs)
        if (old) bus().unsubscribe(old);
}

unsigned ClusterNode::laneOf(uint64_t connection) const {
    return hooks_.loopOf ? hooks_.loopOf(connection) % bus().lanes() : 0;
}

// Gives a copy, since busState() can replace key_ at any time. Code that needs one key over
// several steps takes it once and keeps it.
std::string ClusterNode::nodeKey() const {
    std::lock_guard lock(mutex_);
    return key_;
}

ClusterNode::Stats ClusterNode::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

// The callbacks hold `this`, so the registry must not call them after the node is destroyed.
void ClusterNode::publish(MetricsRegistry& r) {
    r.gauge("qorvex_cluster_peers", "Other nodes heard from lately", [this] { return double(peers()); });
    r.counter("qorvex_nats_reconnects_total", "Times the link to NATS came back", {}, [this] { return busReconnects(); });
    r.counter("qorvex_cluster_relayed_out_total", "Relayed messages sent to other nodes", {}, [this] { return stats().relayedOut; });
    r.counter("qorvex_cluster_relayed_in_total", "Relayed messages received from other nodes", {}, [this] { return stats().relayedIn; });
    r.counter("qorvex_cluster_peers_lost_total", "Other nodes taken for dead", {}, [this] { return stats().peersLost; });
}

// Counts the nodes whose heartbeats came in and that were not yet given up by lost(). It falls to
// 0 when the bus goes and fills again from new heartbeats.
size_t ClusterNode::peers() const {
    std::lock_guard lock(mutex_);
    return peers_.size();
}

// Steady time does not jump when the wall clock is set. It means nothing to another process, so it
// serves for peers_ and deadlines here, while ages in the store use the database's now().
int64_t ClusterNode::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool ClusterNode::ready(std::string* why) const {
    bool back = false;  // the node has taken the bus back (under its new key), not only the library
    {
        std::lock_guard lock(mutex_);
        back = busUp_ && !rejoining_;
    }
    if (!bus().connected() || !back) {
        if (why) *why = "the message bus (NATS) is out of reach";
        return false;
    }
    if (!storage_.reachable()) {
        if (why) *why = "the store (PostgreSQL) is out of reach";
        return false;
    }
    return true;
}

// --- The bus coming and going -----------------------------------------------------------------------------

void ClusterNode::busState(bool up) {
    if (!up) {
        {
            std::lock_guard lock(mutex_);
            busUp_ = false;
            ++stats_.busLost;
        }
        Debug::logWarning("qorvex-services: lost the message bus; rooms shared with other nodes end, no new rooms");
        endAllShared();
        return;
    }
    // Back: as a new node, so that the peers end what they still hold of the old one.
    std::string old, fresh;
    std::vector<std::pair<uint64_t, RoomPlayer>> here;
    {
        std::lock_guard lock(mutex_);
        if (busUp_) return;
        busUp_ = true;
        old = key_;
        key_ = fresh = drawKey(options_.nodeId);
        here.assign(local_.begin(), local_.end());
    }
    subscribeNode();
    rejoining_ = true;  // not ready until the duels held here are under the new key
    storage_.write([old, fresh](ServiceCore& core) {
        forget(core, old);
        // The duels held here go on: the others find them under the new key.
        core.database().prepare("UPDATE matches SET node = ? WHERE node = ? AND outcome = 'running'").bind(1, fresh).bind(2, old).run();
    }, [this](bool) { rejoining_ = false; });
    for (const auto& [c, p] : here) presenceWrite(c, &p);
    Debug::log("qorvex-services: the message bus is back; node " + fresh);
}

void ClusterNode::endAllShared() {
    std::map<uint64_t, Away> away;
    std::vector<uint64_t> guests;
    {
        std::lock_guard lock(mutex_);
        away.swap(away_);
        for (const auto& [id, g] : guests_) guests.push_back(id);
        guests_.clear();
        guestIds_.clear();
        peers_.clear();
        // Their duels go on where they are held, which waits the grace time for them: taken up again as
        // soon as the bus is back (retakeDuels).
        for (auto& [c, r] : refereed_) r.retake = true;
    }
    hooks_.post([this, away = std::move(away), guests = std::move(guests)] {
        for (uint64_t g : guests) {
            protocol_.referee().dropped(g);  // away: the grace time to come back
            protocol_.rooms().gone(g);
        }
        for (const auto& [c, a] : away) endAway(c, a);
    });
}

// The room elsewhere is gone with its host (or the bus): the player hears its peer leave, or that the
// room could not be made.
void ClusterNode::endAway(uint64_t c, const Away& a) {
    // An empty route comes first, so that no more messages are relayed to a host that is gone.
    hooks_.route(c, RoomService::Route{});
    if (!a.connected) {
        hooks_.push(c, kNotMade);
        return;
    }
    if (a.peers.empty()) return;  // heard already
    json ids = json::array();
    for (const auto& p : a.peers) {
        hooks_.push(c, {{"event", "participantLeft"}, {"participant", p}});
        ids.push_back(p.value("participantId", ""));
    }
    // One event per peer, then one for all of them: if p1 and p2 were there, the player hears
    // participantLeft twice and then peersDisconnected with both ids.
    hooks_.push(c, {{"event", "peersDisconnected"}, {"participantIds", ids}});
}

// --- Heartbeats and lost nodes -----------------------------------------------------------------------------

void ClusterNode::tick() {
    const std::string key = nodeKey();
    bus().publish("qv.heartbeat", json{{"node", key}}.dump());
    // The node's row in the store: it shows the node alive to nodes that start later, and it tells
    // whether the store answers.
    const int64_t sessionMs = storage_.options().limits.sessionMs();
    storage_.write([key, sessionMs, nowMs = storage_.options().clock()](ServiceCore& core) {
        core.database().prepare("INSERT INTO cluster_nodes(node_key) VALUES (?) ON CONFLICT(node_key) DO UPDATE SET seen = now()")
            .bind(1, key)
            .run();
        // Nodes nobody heard of for a while (the whole cluster was down, say) leave no rows behind.
        Statement q = core.database().prepare("SELECT node_key FROM cluster_nodes WHERE seen < now() - interval '30 seconds'");
        std::vector<std::string> stale;
        while (q.step() == Statement::Step::Row) stale.push_back(q.getText(0));
        for (const auto& k : stale) forget(core, k, nowMs);
        // An ended session is moot once it would have expired anyway.
        core.database().prepare("DELETE FROM cluster_revocations WHERE at < now() - ? * interval '1 millisecond'")
            .bind(1, sessionMs)
            .run();
    }, {});
    readRevocations();

    const int64_t now = nowMs();
    std::vector<std::string> dead;
    std::vector<uint64_t> timedOut;
    std::vector<Done> unanswered;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [k, seen] : peers_)
            if (now - seen > options_.deadAfterMs) dead.push_back(k);
        for (const auto& [c, a] : away_)
            if (!a.as && a.deadline && now > a.deadline) timedOut.push_back(c);
        for (auto it = asked_.begin(); it != asked_.end();) {
            if (now <= it->second.deadline) {
                ++it;
                continue;
            }
            unanswered.push_back(std::move(it->second.done));
            it = asked_.erase(it);
        }
    }
    for (auto& done : unanswered) done(status(Status::Unavailable));  // the duel's node did not answer
    for (const auto& k : dead) lost(k);
    pairWaiting();
    retakeDuels();
    for (uint64_t c : timedOut) {
        // The host never answered the join: as if it refused.
        onNodeMessage(json{{"t", "joined"}, {"connection", c}, {"ok", false}}.dump());
    }
}

void ClusterNode::onHeartbeat(std::string_view data) {
    const auto m = json::parse(data, nullptr, false);
    if (!m.is_object() || !m.contains("node") || !m["node"].is_string()) return;
    const std::string k = m["node"].get<std::string>();
    std::lock_guard lock(mutex_);
    // The node hears its own heartbeat too. One that is delivered after the bus was reported lost
    // must not bring back a peer that endAllShared() has just cleared.
    if (k == key_ || !busUp_) return;
    peers_[k] = nowMs();
}

void ClusterNode::lost(const std::string& nodeKey) {
    std::vector<uint64_t> guests;
    std::vector<std::pair<uint64_t, Away>> away;
    std::vector<std::pair<uint64_t, std::string>> voided;  // our players in duels it held
    {
        std::lock_guard lock(mutex_);
        if (!peers_.erase(nodeKey)) return;
        ++stats_.peersLost;
        for (auto it = guests_.begin(); it != guests_.end();) {
            if (it->second.node != nodeKey) {
                ++it;
                continue;
            }
            guestIds_.erase({it->second.node, it->second.connection});
            guests.push_back(it->first);
            it = guests_.erase(it);
        }
        for (auto it = away_.begin(); it != away_.end();) {
            if (it->second.host != nodeKey) {
                ++it;
                continue;
            }
            away.emplace_back(it->first, std::move(it->second));
            it = away_.erase(it);
        }
        for (auto it = refereed_.begin(); it != refereed_.end();) {
            if (it->second.host != nodeKey) {
                ++it;
                continue;
            }
            voided.emplace_back(it->first, it->second.matchId);
            it = refereed_.erase(it);
        }
    }
    Debug::logWarning("qorvex-services: node " + nodeKey + " is gone; " + std::to_string(guests.size() + away.size()) +
                      " player(s) here lose their peer");
    storage_.write([nodeKey, now = storage_.options().clock()](ServiceCore& core) { forget(core, nodeKey, now); }, {});
    hooks_.post([this, guests = std::move(guests), away = std::move(away), voided = std::move(voided)] {
        for (uint64_t g : guests) {
            protocol_.referee().dropped(g);  // a duel held here waits the grace time for them
            protocol_.rooms().gone(g);       // their peers here hear them leave
        }
        // The duel's numbers and moves were in that node's memory: nobody wins it (its row is void).
        for (const auto& [c, id] : voided) hooks_.push(c, {{"event", "duelVoid"}, {"matchId", id}, {"reason", "failure"}});
        for (const auto& [c, a] : away) endAway(c, a);
    });
}

// --- Messages between nodes ---------------------------------------------------------------------------------

void ClusterNode::sendTo(const std::string& nodeKey, const json& message, int toLane, unsigned via) {
    json m = message;
    m["from"] = this->nodeKey();
    std::string subject = "qv.node." + nodeKey;
    if (toLane != kControl) subject += "." + std::to_string(toLane);
    bus().publish(via, subject, m.dump(-1, ' ', false, json::error_handler_t::replace));
}

namespace {

// The value of `k` in a node message when it is a count or an id; 0 otherwise.
uint64_t u64(const json& m, const char* k) {
    auto it = m.find(k);
    return it != m.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
}

}  // namespace

// What another node asks of this one, by message type: as the host of a room or duel (join, accept, send,
// leave, fs, decline, duel), or as the node of a player in a room or duel elsewhere (ev, fr, joined,
// duelAnswer).
void ClusterNode::onNodeMessage(std::string_view data) {
    using Handler = void (ClusterNode::*)(const json&, const std::string&, const std::string&);
    static const std::map<std::string, Handler> handlers = {
        {"join", &ClusterNode::onGuestJoins},  {"accept", &ClusterNode::onGuestJoins}, {"send", &ClusterNode::onGuestSends},
        {"leave", &ClusterNode::onGuestSends}, {"fs", &ClusterNode::onGuestFrame},     {"decline", &ClusterNode::onDecline},
        {"ev", &ClusterNode::onAwayEvent},     {"fr", &ClusterNode::onAwayFrame},      {"joined", &ClusterNode::onJoined},
        {"duel", &ClusterNode::onGuestDuel},   {"duelAnswer", &ClusterNode::onDuelAnswer},
    };
    const auto m = json::parse(data, nullptr, false);
    if (!m.is_object() || !m.contains("t") || !m["t"].is_string()) return;
    const std::string t = m["t"].get<std::string>();
    auto h = handlers.find(t);
    if (h != handlers.end()) (this->*h->second)(m, t, m.value("from", ""));
}

// A player of another node joins or accepts a room here.
void ClusterNode::onGuestJoins(const json& m, const std::string& t, const std::string& from) {
    // A player of `from` joins a room here: as a connection of ours, kRemoteBit set.
    const uint64_t theirs = u64(m, "connection");
    const unsigned theirLane = unsigned(u64(m, "lane"));
    RoomPlayer player{m.value("account", ""), m.value("name", "")};
    const uint64_t waiting = u64(m, "waiting");
    const std::string invitation = m.value("invitationId", "");
    // The guest is served by the loop of its peer here (the waiting player, or the inviter), so that
    // their messages pass between them without a hand-over between threads.
    const uint64_t peer = t == "join" ? waiting : u64(m, "host");
    uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        if (from.empty() || !theirs) return;
        for (int tries = 0; tries < 256; ++tries) {
            id = kRemoteBit | nextGuest_++;
            if (!peer || laneOf(id) == laneOf(peer)) break;
        }
        guests_[id] = {from, theirs, {}, false, theirLane};
        guestIds_[{from, theirs}] = id;
    }
    hooks_.post([this, id, player, waiting, invitation, from, theirs, theirLane, t] {
        RoomService& rooms = protocol_.rooms();
        rooms.signedIn(id, player);
        const Status s = t == "join" ? rooms.joinWaiting(waiting, id, true) : rooms.accept(id, invitation);
        if (s != Status::Ok) {
            rooms.gone(id);
            std::lock_guard lock(mutex_);
            guests_.erase(id);
            guestIds_.erase({from, theirs});
        } else if (t == "join") {
            // The waiting player's ticket is spent.
            storage_.write([key = nodeKey(), waiting](ServiceCore& core) {
                core.database().prepare("DELETE FROM cluster_match_queue WHERE node_key = ? AND connection = ?")
                    .bind(1, key)
                    .bind(2, int64_t(waiting))
                    .run();
            }, {});
        }
        sendTo(from, {{"t", "joined"}, {"connection", theirs}, {"ok", s == Status::Ok}, {"as", id}, {"lane", laneOf(id)}}, theirLane,
               laneOf(id));
    });
}

// A guest's message for its room here, or its leaving.
void ClusterNode::onGuestSends(const json& m, const std::string& t, const std::string& from) {
    const uint64_t id = u64(m, "as");
    {
        std::lock_guard lock(mutex_);
        auto g = guests_.find(id);
        if (g == guests_.end() || g->second.node != from) return;
        if (t == "leave") {
            guestIds_.erase({g->second.node, g->second.connection});
            if (m.value("concede", false)) g->second.conceding = true;  // kept until it heard the end
            else guests_.erase(g);
        } else {
            ++stats_.relayedIn;
        }
    }
    if (t == "leave") {
        // As for a player of ours: leaving concedes its duel, a closed connection has the grace time.
        hooks_.post([this, id, concede = m.value("concede", false), closed = m.value("closed", false)] {
            if (concede && !protocol_.referee().concede(id)) {
                std::lock_guard lock(mutex_);
                guests_.erase(id);  // no duel: nothing more to hear
            }
            if (closed) protocol_.referee().dropped(id);
            protocol_.rooms().gone(id);
        });
        return;
    }
    auto data = Base64::decode(m.value("data", ""));
    if (!data) return;
    const bool reliable = m.value("reliable", false);
    hooks_.post([this, id, reliable, d = std::move(*data)] { protocol_.rooms().send(id, reliable, d); });
}

// A guest's relayed message, as the frame its peer here hears.
void ClusterNode::onGuestFrame(const json& m, const std::string& /*t*/, const std::string& from) {
    RoomService::Route r;
    {
        std::lock_guard lock(mutex_);
        auto g = guests_.find(u64(m, "as"));
        if (g == guests_.end() || g->second.node != from || !g->second.route.room) return;
        r = g->second.route;
        ++stats_.relayedIn;
    }
    hooks_.relay(r.peer, r.room, framed(m.value("frame", "")));
}

// An invitation from here declined elsewhere.
void ClusterNode::onDecline(const json& m, const std::string& /*t*/, const std::string& /*from*/) {
    hooks_.post([this, inv = m.value("invitationId", "")] { protocol_.rooms().cancelInvitation(inv); });
}

// An event of the room elsewhere for a player of ours.
void ClusterNode::onAwayEvent(const json& m, const std::string& /*t*/, const std::string& from) {
    const uint64_t c = u64(m, "connection");
    if (!m.contains("ev") || !m["ev"].is_object()) return;
    json ev = m["ev"];
    const std::string kind = ev.value("event", "");
    {
        std::lock_guard lock(mutex_);
        const bool ended = kind == "duelEnded";
        auto d = refereed_.find(c);
        if (kind == "duelStarted" && away_.count(c) && away_[c].host == from)
            refereed_[c] = {from, u64(m, "as"), ev.value("matchId", "")};
        else if (d != refereed_.end() && d->second.host == from && d->second.as == u64(m, "as")) {
            // A duel's event, after the room (or without one: taken up with duelResume).
            if (ended) refereed_.erase(d);
            if (!away_.count(c) || away_[c].host != from || away_[c].as != u64(m, "as")) {
                hooks_.push(c, ev);
                return;
            }
        }
        auto a = away_.find(c);
        if (a == away_.end() || a->second.host != from) return;
        if (!a->second.as) a->second.as = u64(m, "as");
        if (kind == "roomConnected" && ev.value("success", false)) {
            a->second.connected = true;
            a->second.peers = json::array();
            const std::string self = ev.value("self", json::object()).value("participantId", "");
            for (const auto& p : ev.value("participants", json::array()))
                if (p.value("participantId", "") != self) a->second.peers.push_back(p);
        }
        if (kind == "peersDisconnected") a->second.peers = json::array();
        if (kind == "message") ++stats_.relayedIn;
    }
    if (kind == "roomProgress") return;  // the player heard it from us when the request was taken
    // Straight from the bus's thread, in the order the host sent them: the route is in place before
    // the player hears the room is full, and goes before it hears the peer left.
    if (kind == "roomConnected" && ev.value("success", false))
        hooks_.route(c, awayRoute(c, ev.value("self", json::object()).value("participantId", "")));
    if (kind == "participantLeft") hooks_.route(c, RoomService::Route{});
    hooks_.push(c, ev);
}

// A relayed message for a player of ours in a room elsewhere.
void ClusterNode::onAwayFrame(const json& m, const std::string& /*t*/, const std::string& from) {
    const uint64_t c = u64(m, "connection");
    {
        std::lock_guard lock(mutex_);
        auto a = away_.find(c);
        if (a == away_.end() || a->second.host != from) return;
        ++stats_.relayedIn;
    }
    hooks_.relay(c, kRemoteBit | c, framed(m.value("frame", "")));
}

// The host's answer to a join of a player of ours.
void ClusterNode::onJoined(const json& m, const std::string& /*t*/, const std::string& from) {
    const uint64_t c = u64(m, "connection");
    bool retry = false, tellLeave = false, notMade = false;
    const unsigned hostLane = unsigned(u64(m, "lane"));
    RoomPlayer player;
    std::string host;
    uint64_t as = u64(m, "as");
    int attempts = 0;
    {
        std::lock_guard lock(mutex_);
        auto a = away_.find(c);
        if (a == away_.end() || (!from.empty() && a->second.host != from)) return;
        host = a->second.host;
        if (m.value("ok", false)) {
            a->second.as = as;
            a->second.hostLane = unsigned(u64(m, "lane"));
            a->second.deadline = 0;
            if (a->second.leaveOnJoin) {
                tellLeave = true;
                away_.erase(a);
            }
        } else {
            retry = a->second.quickMatch;
            notMade = !retry;
            attempts = a->second.attempts;
            away_.erase(a);
            auto l = local_.find(c);
            if (l == local_.end()) retry = notMade = false;
            else player = l->second;
        }
    }
    if (tellLeave) sendTo(host, {{"t", "leave"}, {"as", as}}, hostLane, laneOf(c));
    if (notMade) hooks_.push(c, kNotMade);
    if (retry) seek(c, player, attempts + 1, nullptr);
}

void ClusterNode::onPlayerMessage(std::string_view subject, std::string_view data) {
    // qv.player.<account>: an event for each of that player's connections here.
    const std::string account(subject.substr(std::string_view("qv.player.").size()));
    const auto ev = json::parse(data, nullptr, false);
    if (!ev.is_object()) return;
    // One account may be signed in on several connections here, and each of them gets the event,
    // though the node holds one subscription for the account.
    std::vector<uint64_t> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [c, p] : local_)
            if (p.accountId == account) targets.push_back(c);
    }
    hooks_.post([this, targets, ev] {
        for (uint64_t c : targets) hooks_.push(c, ev);
    });
}

void ClusterNode::push(uint64_t remoteConnection, const json& event) {
    Guest g;
    {
        std::lock_guard lock(mutex_);
        auto it = guests_.find(remoteConnection);
        if (it == guests_.end()) return;
        g = it->second;
        if (event.value("event", "") == "message") ++stats_.relayedOut;
        if (g.conceding && event.value("event", "") == "duelEnded") guests_.erase(it);
    }
    sendTo(g.node, {{"t", "ev"}, {"connection", g.connection}, {"as", remoteConnection}, {"ev", event}}, g.lane, laneOf(remoteConnection));
}

bool ClusterNode::relayFrame(uint64_t remotePeer, uint64_t, std::string frame) {
    if (remotePeer & kAwayBit) {  // from a player of ours, for its peer at the room's host
        const uint64_t c = remotePeer & ~(kRemoteBit | kAwayBit);
        std::string host;
        uint64_t as = 0;
        unsigned lane = 0;
        {
            std::lock_guard lock(mutex_);
            auto a = away_.find(c);
            if (a == away_.end() || !a->second.as || !a->second.connected) return false;
            host = a->second.host;
            as = a->second.as;
            lane = a->second.hostLane;
            ++stats_.relayedOut;
        }
        sendTo(host, {{"t", "fs"}, {"as", as}, {"frame", body(frame)}}, lane, laneOf(c));
        return true;
    }
    Guest g;
    {
        std::lock_guard lock(mutex_);
        auto it = guests_.find(remotePeer);
        if (it == guests_.end()) return false;
        g = it->second;
        ++stats_.relayedOut;
    }
    sendTo(g.node, {{"t", "fr"}, {"connection", g.connection}, {"frame", body(frame)}}, g.lane, laneOf(remotePeer));
    return true;
}

// Kept for the "fs" branch, which sends a guest's frames to this peer and room. A guest that has
// gone meanwhile is passed over.
void ClusterNode::route(uint64_t remoteConnection, const RoomService::Route& r) {
    std::lock_guard lock(mutex_);
    auto it = guests_.find(remoteConnection);
    if (it != guests_.end()) it->second.route = r;
}

// --- Refereed duels ----------------------------------------------------------------------------------------

// Served where the duel is held: by the host of the player's room elsewhere, by the node that holds the
// duel it took up again, or here. A player coming back whom this node's referee does not know looks up
// its running match in the store and is served by that match's node, if that node is alive.
void ClusterNode::duel(uint64_t c, const std::string& accountId, const json& request, Done done) {
    std::string host;
    uint64_t as = 0;
    {
        std::lock_guard lock(mutex_);
        if (auto d = refereed_.find(c); d != refereed_.end() && d->second.retake) {
            if (request.value("op", "") != "duelResume") return done(status(Status::Unavailable));
            refereed_.erase(d);  // the player asks itself: looked up below
        } else if (d != refereed_.end()) {
            host = d->second.host;
            as = d->second.as;
        } else if (auto a = away_.find(c); a != away_.end()) {
            if (!a->second.as) return done(status(Status::NotFound));  // its room is not made yet
            host = a->second.host;
            as = a->second.as;
        }
    }
    if (!host.empty()) return forward(host, c, as, accountId, request, std::move(done));
    json answer = protocol_.refereeHere(c, accountId, request);
    if (request.value("op", "") != "duelResume" || answer.value("status", "") != toString(Status::NotFound)) return done(answer);
    read(storage_, [accountId](ServiceCore& core) -> json {
        auto newest = core.matches().ofPlayer(accountId, 1);
        if (!newest.ok()) return status(Status::StorageError);
        if (newest.value.empty() || newest.value.front().outcome != "running") return status(Status::NotFound);
        json out = status(Status::Ok);
        out["node"] = newest.value.front().node;
        return out;
    }, [this, c, accountId, request, done = std::move(done)](json r) mutable {
        if (!isOk(r)) return done(r);
        const std::string node = r["node"].get<std::string>();
        bool alive = false;
        {
            std::lock_guard lock(mutex_);
            alive = node != key_ && peers_.count(node);
        }
        // A node nobody hears is taken for dead soon, and its duels made void.
        if (!alive) return done(status(Status::NotFound));
        forward(node, c, 0, accountId, request, std::move(done));
    });
}

void ClusterNode::retakeDuels() {
    std::vector<std::pair<uint64_t, std::string>> todo;  // connection, account
    {
        std::lock_guard lock(mutex_);
        if (!busUp_) return;
        for (auto& [c, r] : refereed_) {
            auto l = local_.find(c);
            if (!r.retake || r.asking || l == local_.end()) continue;
            r.asking = true;
            todo.emplace_back(c, l->second.accountId);
        }
    }
    for (const auto& [c, accountId] : todo) {
        read(storage_, [accountId](ServiceCore& core) -> json {
            auto newest = core.matches().ofPlayer(accountId, 1);
            if (!newest.ok() || newest.value.empty()) return status(newest.ok() ? Status::NotFound : Status::StorageError);
            const MatchRecord& m = newest.value.front();
            return {{"status", "Ok"}, {"id", m.id}, {"node", m.node}, {"outcome", m.outcome}};
        }, [this, c, accountId](json r) {
            std::string host, voided;
            {
                std::lock_guard lock(mutex_);
                auto d = refereed_.find(c);
                if (d == refereed_.end() || !d->second.retake) return;
                d->second.asking = false;
                if (r.value("status", "") == toString(Status::StorageError)) return;  // next heartbeat
                if (!isOk(r) || r["id"] != d->second.matchId || r["outcome"] != "running") {
                    // Over meanwhile; a void one is told as a failure of the node that held it.
                    if (isOk(r) && r["id"] == d->second.matchId && r["outcome"] == "void") voided = d->second.matchId;
                    refereed_.erase(d);
                } else if (peers_.count(r["node"].get<std::string>())) {
                    host = r["node"].get<std::string>();  // where it is held now (its node may have a new key)
                    d->second.asking = true;
                } else {
                    return;  // not heard yet: next heartbeat
                }
            }
            if (!voided.empty()) hooks_.push(c, {{"event", "duelVoid"}, {"matchId", voided}, {"reason", "failure"}});
            if (host.empty()) return;
            // Taken up as the player's own duelResume would (the opponent hears it back); the answer only
            // says whether to try again.
            forward(host, c, 0, accountId, {{"op", "duelResume"}}, [this, c](json a) {
                if (isOk(a)) return;
                std::lock_guard lock(mutex_);
                auto d = refereed_.find(c);
                if (d == refereed_.end() || !d->second.retake) return;
                if (a.value("status", "") == toString(Status::NotFound)) refereed_.erase(d);
                else d->second.asking = false;
            });
        });
    }
}

void ClusterNode::forward(const std::string& host, uint64_t c, uint64_t as, const std::string& accountId, const json& request,
                          Done done) {
    uint64_t seq = 0;
    int toLane = kControl;
    {
        std::lock_guard lock(mutex_);
        seq = nextAsk_++;
        asked_[seq] = {std::move(done), c, request.value("op", "") == "duelResume", nowMs() + options_.joinTimeoutMs};
        // In a room there: on the lane of its relayed messages, so a guess keeps its place among them.
        if (auto a = away_.find(c); a != away_.end() && a->second.as == as && as) toLane = int(a->second.hostLane);
    }
    sendTo(host, {{"t", "duel"}, {"seq", seq}, {"as", as}, {"connection", c}, {"account", accountId}, {"request", request}, {"lane", laneOf(c)}},
           toLane, laneOf(c));
}

// A duel request of a player of another node: one in a room here (`as`), or one taking up a duel held here
// again (duelResume), who becomes a guest here without a room.
void ClusterNode::onGuestDuel(const json& m, const std::string& /*t*/, const std::string& from) {
    const uint64_t theirs = u64(m, "connection");
    const json request = m.contains("request") && m["request"].is_object() ? m["request"] : json::object();
    uint64_t id = u64(m, "as");
    bool fresh = false;
    {
        std::lock_guard lock(mutex_);
        if (from.empty() || !theirs) return;
        if (id) {
            auto g = guests_.find(id);
            if (g == guests_.end() || g->second.node != from) id = 0;
        } else if (request.value("op", "") == "duelResume") {
            if (auto known = guestIds_.find({from, theirs}); known != guestIds_.end()) {
                id = known->second;
            } else {
                id = kRemoteBit | nextGuest_++;
                guests_[id] = {from, theirs, {}, false, unsigned(u64(m, "lane"))};
                guestIds_[{from, theirs}] = id;
                fresh = true;
            }
        }
    }
    const json answer = id ? protocol_.refereeHere(id, m.value("account", ""), request) : status(Status::NotFound);
    if (fresh && !isOk(answer)) {
        std::lock_guard lock(mutex_);
        guests_.erase(id);
        guestIds_.erase({from, theirs});
    }
    // After the events the request caused, on the lane they took (push).
    int lane = kControl;
    {
        std::lock_guard lock(mutex_);
        if (auto g = guests_.find(id); g != guests_.end()) lane = int(g->second.lane);
    }
    sendTo(from, {{"t", "duelAnswer"}, {"seq", u64(m, "seq")}, {"as", id}, {"answer", answer}}, lane, laneOf(id));
}

// The answer of the node that holds a duel to a request of a player of ours.
void ClusterNode::onDuelAnswer(const json& m, const std::string& /*t*/, const std::string& from) {
    const json answer = m.contains("answer") && m["answer"].is_object() ? m["answer"] : status(Status::StorageError);
    Asked asked;
    bool gone = false;
    {
        std::lock_guard lock(mutex_);
        auto it = asked_.find(u64(m, "seq"));
        if (it == asked_.end()) return;
        asked = std::move(it->second);
        asked_.erase(it);
        if (asked.resume && isOk(answer)) {
            gone = !local_.count(asked.connection);
            if (!gone) refereed_[asked.connection] = {from, u64(m, "as"), answer.value("matchId", "")};
        }
    }
    if (gone) sendTo(from, {{"t", "leave"}, {"as", u64(m, "as")}, {"closed", true}});  // closed meanwhile: away again
    asked.done(answer);
}

// --- Presence ----------------------------------------------------------------------------------------------

void ClusterNode::presenceWrite(uint64_t connection, const RoomPlayer* player) {
    const std::string key = nodeKey();
    // A player writes the row, null deletes it. The key is taken before the job is queued, so the
    // row belongs to the key that was valid at the call.
    if (player) {
        storage_.write([key, connection, p = *player](ServiceCore& core) {
            core.database()
                .prepare("INSERT INTO cluster_presence(node_key, connection, account, name) VALUES (?, ?, ?, ?) "
                         "ON CONFLICT(node_key, connection) DO UPDATE SET account = excluded.account, name = excluded.name")
                .bind(1, key)
                .bind(2, int64_t(connection))
                .bind(3, p.accountId)
                .bind(4, p.name)
                .run();
        }, {});
    } else {
        storage_.write([key, connection](ServiceCore& core) {
            core.database().prepare("DELETE FROM cluster_presence WHERE node_key = ? AND connection = ?")
                .bind(1, key)
                .bind(2, int64_t(connection))
                .run();
        }, {});
    }
}

void ClusterNode::signedIn(uint64_t connection, const RoomPlayer& player) {
    uint64_t subscribeFor = 0;
    {
        std::lock_guard lock(mutex_);
        local_[connection] = player;
        auto& s = playerSubs_[player.accountId];
        // `first` counts the account's connections here, `second` is the subscription they share.
        // With connections 3 and 8 the count is 2 and there is one subscription; signing out 3
        // leaves it at 1 and keeps the subscription.
        if (s.first++ == 0) subscribeFor = 1;
    }
    if (subscribeFor) {
        const uint64_t sub = bus().subscribe("qv.player." + player.accountId,
                                            [this](std::string_view subj, std::string_view d) { onPlayerMessage(subj, d); });
        std::lock_guard lock(mutex_);
        auto& s = playerSubs_[player.accountId];
        // The lock was released while subscribing, so the count may have dropped to 0 or another
        // call may have stored its own. In both cases this subscription is surplus.
        if (s.first > 0 && !s.second) s.second = sub;
        else bus().unsubscribe(sub);  // signed out meanwhile
    }
    presenceWrite(connection, &player);
}

void ClusterNode::signedOut(uint64_t connection) {
    uint64_t unsubscribe = 0;
    bool had = false;
    {
        std::lock_guard lock(mutex_);
        auto it = local_.find(connection);
        if (it != local_.end()) {
            had = true;
            auto s = playerSubs_.find(it->second.accountId);
            if (s != playerSubs_.end() && --s->second.first <= 0) {
                unsubscribe = s->second.second;
                playerSubs_.erase(s);
            }
            local_.erase(it);
        }
    }
    if (unsubscribe) bus().unsubscribe(unsubscribe);
    detach(connection, Leaving::Closed);
    withdraw(connection);
    if (had) presenceWrite(connection, nullptr);
}

// A connection's waiting ticket and pending invitations go (it left, or closed).
void ClusterNode::withdraw(uint64_t connection) {
    storage_.write([key = nodeKey(), connection](ServiceCore& core) {
        Database& db = core.database();
        db.prepare("DELETE FROM cluster_match_queue WHERE node_key = ? AND connection = ?").bind(1, key).bind(2, int64_t(connection)).run();
        db.prepare("DELETE FROM cluster_invitations WHERE node_key = ? AND connection = ?").bind(1, key).bind(2, int64_t(connection)).run();
    }, {});
}

void ClusterNode::detach(uint64_t connection, Leaving how) {
    Away a;
    std::optional<Refereed> duel;
    {
        std::lock_guard lock(mutex_);
        if (auto d = refereed_.find(connection); d != refereed_.end() && how != Leaving::Quietly) {
            duel = d->second;
            if (how == Leaving::Closed) refereed_.erase(d);  // one who concedes still hears the end
        }
        auto it = away_.find(connection);
        if (it != away_.end() && !it->second.as) {
            // The host has not answered the join yet: it hears the leave once it does.
            it->second.leaveOnJoin = true;
            it->second.quickMatch = false;
        } else if (it != away_.end()) {
            a = std::move(it->second);
            away_.erase(it);
        }
    }
    json leave = {{"t", "leave"}};
    if (how == Leaving::Concedes) leave["concede"] = true;
    if (how == Leaving::Closed) leave["closed"] = true;
    if (a.as) {
        hooks_.route(connection, RoomService::Route{});
        leave["as"] = a.as;
        sendTo(a.host, leave, a.hostLane, laneOf(connection));
    }
    if (duel && !(a.as && duel->host == a.host && duel->as == a.as)) {  // a duel taken up without its room
        leave["as"] = duel->as;
        sendTo(duel->host, leave, kControl, laneOf(connection));
    }
}

// --- Room requests -----------------------------------------------------------------------------------------

void ClusterNode::quickMatch(uint64_t c, Done done) {
    if (!ready()) return done(status(Status::Unavailable));
    RoomPlayer player;
    {
        std::lock_guard lock(mutex_);
        auto it = local_.find(c);
        if (it == local_.end()) return done(status(Status::Invalid));
        player = it->second;
        auto a = away_.find(c);
        if (a != away_.end()) {
            // In a room elsewhere: one whose peer left is left quietly, as on one node.
            if (!a->second.connected || !a->second.peers.empty()) return done(status(Status::Invalid));
        }
    }
    detach(c, Leaving::Quietly);
    hooks_.post([this, c, player, done = std::move(done)]() mutable {
        if (!protocol_.rooms().canStart(c)) return done(status(Status::Invalid));
        hooks_.push(c, kProgress);
        seek(c, player, 0, std::move(done));
    });
}

namespace {

// A quick match's ticket in the shared queue, with how long it has waited on the store's clock (the same
// clock for every node).
struct Ticket {
    int64_t id = 0;
    std::string node;
    uint64_t connection = 0;
    int64_t rating = 0;
    int64_t waitedMs = 0;
};

// The queue, oldest first (none on an error of the store).
std::optional<std::vector<Ticket>> tickets(Database& db) {
    Statement q = db.prepare(
        "SELECT id, node_key, connection, rating, (extract(epoch FROM clock_timestamp() - queued) * 1000)::bigint "
        "FROM cluster_match_queue ORDER BY id");
    std::vector<Ticket> out;
    for (;;) {
        const auto st = q.step();
        if (st == Statement::Step::Error) return std::nullopt;
        if (st == Statement::Step::Done) return out;
        out.push_back({q.getInt(0), q.getText(1), uint64_t(q.getInt(2)), q.getInt(3), q.getInt(4)});
    }
}

// The one waiting longer has the wider band: it decides, as on one server.
bool reaches(const Ticket& older, int64_t rating) { return std::llabs(older.rating - rating) <= RoomService::band(older.waitedMs); }

int64_t ratingOf(ServiceCore& core, const std::string& accountId) {
    auto r = core.ratings().of(accountId);
    return r.ok() ? std::llround(r.value.rating) : 1500;
}

}  // namespace

// Looks for the oldest waiting player of this node whose band reaches this one's rating, else the oldest
// such of another node that has waited localWaitMs already; waits in the queue when there is none. A room
// whose two players are on one node relays without crossing the bus, so a waiting player is kept for its
// own node's players that long first (then pairWaiting pairs it across).
void ClusterNode::seek(uint64_t c, RoomPlayer player, int attempt, Done done) {
    const std::string key = nodeKey();
    // Without loops to time the recheck on, nobody is kept waiting for its own node.
    const int64_t localWaitMs = hooks_.loops.empty() ? 0 : options_.localWaitMs;
    write(storage_, [key, c, player, attempt, localWaitMs](ServiceCore& core) -> json {
        Database& db = core.database();
        if (db.prepare(kMatchLock).step() != Statement::Step::Row) return status(Status::StorageError);
        const int64_t rating = ratingOf(core, player.accountId);
        // After a few stale tickets (their players gone meanwhile), wait instead.
        if (attempt < 5) {
            const auto queue = tickets(db);
            if (!queue) return status(Status::StorageError);
            const Ticket* found = nullptr;
            for (bool own : {true, false}) {
                for (const Ticket& t : *queue) {
                    if ((t.node == key && t.connection == c) || (t.node == key) != own || !reaches(t, rating)) continue;
                    if (!own && t.waitedMs < localWaitMs) continue;
                    found = &t;
                    break;
                }
                if (found) break;
            }
            if (found) {
                const Ticket& t = *found;
                if (!db.prepare("DELETE FROM cluster_match_queue WHERE id = ?").bind(1, t.id).run()) return status(Status::StorageError);
                json out = status(Status::Ok);
                out["node"] = t.node;
                out["waiting"] = t.connection;
                return out;
            }
        }
        if (!db.prepare("DELETE FROM cluster_match_queue WHERE node_key = ? AND connection = ?").bind(1, key).bind(2, int64_t(c)).run() ||
            !db.prepare("INSERT INTO cluster_match_queue(node_key, connection, account, name, rating) VALUES (?, ?, ?, ?, ?)")
                 .bind(1, key)
                 .bind(2, int64_t(c))
                 .bind(3, player.accountId)
                 .bind(4, player.name)
                 .bind(5, rating)
                 .run())
            return status(Status::StorageError);
        return status(Status::Ok);
    }, [this, c, player, attempt, done](json r) mutable {
        hooks_.post([this, c, player, attempt, done = std::move(done), r = std::move(r)]() mutable {
            auto answer = [done = std::move(done)](Status s) mutable {
                if (done) done(status(s));
                done = nullptr;
            };
            {
                std::lock_guard lock(mutex_);
                if (!local_.count(c)) return answer(Status::Ok);  // gone meanwhile: its rows go with it
            }
            if (!isOk(r)) {
                hooks_.push(c, kNotMade);
                return answer(Status::StorageError);
            }
            if (!r.contains("node")) {
                protocol_.rooms().openWaiting(c, false);
                recheckLater();
                return answer(Status::Ok);
            }
            meet(c, player, r["node"].get<std::string>(), r["waiting"].get<uint64_t>(), attempt, std::move(answer));
        });
    });
}

void ClusterNode::meet(uint64_t c, const RoomPlayer& player, const std::string& host, uint64_t waiting, int attempt,
                       std::function<void(Status)> answer) {
    if (host == nodeKey()) {
        if (protocol_.rooms().joinWaiting(waiting, c, false) == Status::Ok) return answer(Status::Ok);
        answer(Status::Ok);
        return seek(c, player, attempt + 1, nullptr);  // that player left meanwhile
    }
    {
        std::lock_guard lock(mutex_);
        Away& a = away_[c];
        a = Away{};
        a.host = host;
        a.quickMatch = true;
        a.attempts = attempt;
        a.deadline = nowMs() + options_.joinTimeoutMs;
    }
    sendTo(host, {{"t", "join"}, {"connection", c}, {"waiting", waiting}, {"account", player.accountId}, {"name", player.name},
                  {"lane", laneOf(c)}},
           kControl, laneOf(c));
    answer(Status::Ok);
}

// Bands widen with the wait: the pairs they make now, oldest first as on one server; this node moves its
// own newer tickets into the older ones' rooms (another node's newer ticket waits for that node's turn).
void ClusterNode::pairWaiting() {
    const std::string key = nodeKey();
    const int64_t localWaitMs = hooks_.loops.empty() ? 0 : options_.localWaitMs;
    write(storage_, [key, localWaitMs](ServiceCore& core) -> json {
        Database& db = core.database();
        json out = status(Status::Ok);
        out["pairs"] = json::array();
        Statement mine = db.prepare("SELECT 1 FROM cluster_match_queue WHERE node_key = ? LIMIT 1");
        mine.bind(1, key);
        if (mine.step() != Statement::Step::Row) return out;  // nothing of ours waits
        if (db.prepare(kMatchLock).step() != Statement::Step::Row) return status(Status::StorageError);
        const auto queue = tickets(db);
        if (!queue) return status(Status::StorageError);
        std::vector<bool> used(queue->size());
        for (size_t i = 0; i < queue->size(); ++i) {
            for (size_t j = i + 1; j < queue->size() && !used[i]; ++j) {
                const Ticket &older = (*queue)[i], &newer = (*queue)[j];
                if (used[j] || !reaches(older, newer.rating)) continue;
                // Across nodes only once the newer one has been kept for its own node's players.
                if (older.node != newer.node && newer.waitedMs < localWaitMs) continue;
                used[i] = used[j] = true;
                if (newer.node != key) break;
                if (!db.prepare("DELETE FROM cluster_match_queue WHERE id = ? OR id = ?").bind(1, older.id).bind(2, newer.id).run())
                    return status(Status::StorageError);
                out["pairs"].push_back({{"connection", newer.connection}, {"node", older.node}, {"waiting", older.connection}});
            }
        }
        return out;
    }, [this](json r) {
        if (!isOk(r) || r["pairs"].empty()) return;
        hooks_.post([this, pairs = std::move(r["pairs"])] {
            for (const auto& p : pairs) {
                const uint64_t c = p["connection"].get<uint64_t>();
                RoomPlayer player;
                {
                    std::lock_guard lock(mutex_);
                    auto it = local_.find(c);
                    if (it == local_.end()) continue;
                    player = it->second;
                }
                protocol_.rooms().leave(c);  // its own waiting room goes quietly
                meet(c, player, p["node"].get<std::string>(), p["waiting"].get<uint64_t>(), 0, [](Status) {});
            }
        });
    });
}

// Once a waiting player has been kept for its own node's players, pairWaiting may move it into an older
// ticket's room on another node: two players who asked on two nodes at about the same time each found
// the other's ticket too young. The heartbeat runs it too, but a second is long beside localWaitMs.
void ClusterNode::recheckLater() {
    if (options_.localWaitMs <= 0 || hooks_.loops.empty()) return;  // seekers took any ticket at once
    auto timer = std::make_shared<asio::steady_timer>(*hooks_.loops[0], std::chrono::milliseconds(options_.localWaitMs + 1));
    timer->async_wait([this, timer](std::error_code ec) {
        if (!ec && !stopping_) pairWaiting();
    });
}

void ClusterNode::invite(uint64_t c, const std::string& accountId, Done done) {
    if (!ready()) return done(status(Status::Unavailable));
    RoomPlayer player;
    {
        std::lock_guard lock(mutex_);
        auto it = local_.find(c);
        if (it == local_.end()) return done(status(Status::Invalid));
        player = it->second;
        if (away_.count(c)) return done(status(Status::Invalid));
    }
    auto hex = SecureRandom::hex(8);
    // There is no fallback to the clock as in drawKey(): without random bytes no invitation is
    // made.
    if (!hex) return done(status(Status::StorageError));
    const std::string invitation = "inv_" + *hex;
    const ServiceLimits limits = storage_.options().limits;
    hooks_.post([this, c, player, accountId, invitation, limits, done = std::move(done)]() mutable {
        // The room first (its progress is the first event), the invitation in the store after.
        auto pid = protocol_.rooms().openInvitation(c, invitation, accountId);
        if (!pid.ok()) return done(status(pid.status));
        const std::string key = nodeKey();
        write(storage_, [=, this](ServiceCore& core) -> json {
            Database& db = core.database();
            auto count = [&](const char* sql, const std::string& who) -> int64_t {
                Statement q = db.prepare(sql);
                q.bind(1, who);
                // -1 marks a failed query, which has to stay apart from a true count of 0: here 0
                // online means NotFound, while -1 means StorageError.
                return q.step() == Statement::Step::Row ? q.getInt(0) : -1;
            };
            const int64_t from = count("SELECT COUNT(*) FROM cluster_invitations WHERE inviter_account = ?", player.accountId);
            const int64_t to = count("SELECT COUNT(*) FROM cluster_invitations WHERE invitee = ?", accountId);
            const int64_t online = count("SELECT COUNT(*) FROM cluster_presence WHERE account = ?", accountId);
            if (from < 0 || to < 0 || online < 0) return status(Status::StorageError);
            // Counts pending invitations in the whole cluster, without the new one: if invitesFrom
            // were 10, the tenth would pass with 9 counted and the eleventh would be refused.
            if (from >= limits.invitesFrom || to >= limits.invitesTo) return status(Status::TooManyInvitations);
            if (online == 0) return status(Status::NotFound);
            if (!db.prepare("INSERT INTO cluster_invitations(id, node_key, connection, inviter_account, inviter_name, inviter_pid, invitee) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?)")
                     .bind(1, invitation)
                     .bind(2, key)
                     .bind(3, int64_t(c))
                     .bind(4, player.accountId)
                     .bind(5, player.name)
                     .bind(6, pid.value)
                     .bind(7, accountId)
                     .run())
                return status(Status::StorageError);
            return status(Status::Ok);
        }, [this, c, player, accountId, invitation, pid = pid.value, done = std::move(done)](json r) mutable {
            hooks_.post([=, this, done = std::move(done)]() mutable {
                if (!isOk(r)) {
                    protocol_.rooms().leave(c);  // not connected: goes quietly
                    return done(r);
                }
                const json inviter = {{"participantId", pid}, {"displayName", player.name}, {"playerId", player.accountId}};
                // Published after the commit, so the row exists by the time the invitee can
                // accept. The inviter need not know which node the invitee is on: the nodes where
                // that account is signed in subscribe to this subject.
                bus().publish("qv.player." + accountId,
                             json{{"event", "invitation"}, {"invitation", {{"invitationId", invitation}, {"inviter", inviter}}}}.dump());
                done(status(Status::Ok));
            });
        });
    });
}

void ClusterNode::accept(uint64_t c, const std::string& invitationId, Done done) {
    if (!ready()) return done(status(Status::Unavailable));
    RoomPlayer player;
    {
        std::lock_guard lock(mutex_);
        auto it = local_.find(c);
        if (it == local_.end()) return done(status(Status::Invalid));
        player = it->second;
        auto a = away_.find(c);
        if (a != away_.end() && (!a->second.connected || !a->second.peers.empty())) return done(status(Status::Invalid));
    }
    detach(c, Leaving::Quietly);
    hooks_.post([this, c, player, invitationId, done = std::move(done)]() mutable {
        if (!protocol_.rooms().canStart(c)) return done(status(Status::Invalid));
        write(storage_, [invitationId, account = player.accountId](ServiceCore& core) -> json {
            Statement q = core.database().prepare(
                "DELETE FROM cluster_invitations WHERE id = ? AND invitee = ? RETURNING node_key, connection");
            q.bind(1, invitationId).bind(2, account);
            const auto st = q.step();
            if (st == Statement::Step::Error) return status(Status::StorageError);
            if (st == Statement::Step::Done) return status(Status::NotFound);
            json out = status(Status::Ok);
            out["node"] = q.getText(0);
            out["inviter"] = uint64_t(q.getInt(1));
            return out;
        }, [this, c, player, invitationId, done = std::move(done)](json r) mutable {
            hooks_.post([=, this, done = std::move(done)]() mutable {
                if (!isOk(r)) return done(r);
                const std::string host = r["node"].get<std::string>();
                if (host == nodeKey()) return done(status(protocol_.rooms().accept(c, invitationId)));
                {
                    std::lock_guard lock(mutex_);
                    Away& a = away_[c];
                    a = Away{};
                    a.host = host;
                    a.deadline = nowMs() + options_.joinTimeoutMs;
                }
                hooks_.push(c, kProgress);
                sendTo(host, {{"t", "accept"}, {"connection", c}, {"invitationId", invitationId}, {"account", player.accountId},
                              {"name", player.name}, {"lane", laneOf(c)}, {"host", r.value("inviter", uint64_t(0))}},
                       kControl, laneOf(c));
                done(status(Status::Ok));
            });
        });
    });
}

void ClusterNode::decline(uint64_t c, const std::string& invitationId, Done done) {
    std::string account;
    {
        std::lock_guard lock(mutex_);
        auto it = local_.find(c);
        if (it == local_.end()) return done(status(Status::Invalid));
        account = it->second.accountId;
    }
    write(storage_, [invitationId, account](ServiceCore& core) -> json {
        // Takes the row as accept() does, so an invitation can be accepted or declined, not both.
        Statement q = core.database().prepare("DELETE FROM cluster_invitations WHERE id = ? AND invitee = ? RETURNING node_key");
        q.bind(1, invitationId).bind(2, account);
        const auto st = q.step();
        if (st == Statement::Step::Error) return status(Status::StorageError);
        if (st == Statement::Step::Done) return status(Status::NotFound);
        json out = status(Status::Ok);
        out["node"] = q.getText(0);
        return out;
    }, [this, invitationId, done = std::move(done)](json r) mutable {
        if (isOk(r)) {
            const std::string host = r["node"].get<std::string>();
            // This callback runs on the storage's thread, so the room work is posted even when the
            // host is this node.
            if (host == nodeKey()) hooks_.post([this, invitationId] { protocol_.rooms().cancelInvitation(invitationId); });
            else sendTo(host, {{"t", "decline"}, {"invitationId", invitationId}});
            // Replaces the answer, so that the host's key does not reach the player.
            r = status(Status::Ok);
        }
        done(r);
    });
}

void ClusterNode::leave(uint64_t c, Done done) {
    detach(c, Leaving::Concedes);
    withdraw(c);
    hooks_.post([this, c, done = std::move(done)] { done(status(protocol_.rooms().leave(c))); });
}

Status ClusterNode::send(uint64_t c, bool reliable, const Bytes& data) {
    if (data.size() > RoomService::kMaxMessageBytes) return Status::TooLarge;
    std::string host;
    uint64_t as = 0;
    unsigned lane = 0;
    {
        std::lock_guard lock(mutex_);
        auto a = away_.find(c);
        if (a != away_.end()) {
            if (!a->second.connected || !a->second.as) return Status::NotFound;
            host = a->second.host;
            as = a->second.as;
            lane = a->second.hostLane;
            ++stats_.relayedOut;
        }
    }
    if (host.empty()) return protocol_.rooms().send(c, reliable, data);
    sendTo(host, {{"t", "send"}, {"as", as}, {"reliable", reliable}, {"data", Base64::encode(data)}}, lane, laneOf(c));
    return Status::Ok;
}

void ClusterNode::invitations(uint64_t c, Done done) {
    std::string account;
    {
        std::lock_guard lock(mutex_);
        auto it = local_.find(c);
        if (it == local_.end()) return done(status(Status::Invalid));
        account = it->second.accountId;
    }
    read(storage_, [account](ServiceCore& core) -> json {
        Statement q = core.database().prepare(
            "SELECT id, inviter_pid, inviter_name, inviter_account FROM cluster_invitations WHERE invitee = ? ORDER BY seq LIMIT ?");
        // Oldest first and cut by the query itself, so when there are more than kMaxListed the
        // newest are left out.
        q.bind(1, account).bind(2, int64_t(RoomService::kMaxListed));
        json list = json::array();
        // Row, Done and Error are told apart, so a query that breaks off midway gives StorageError
        // and not a shortened list.
        for (;;) {
            const auto st = q.step();
            if (st == Statement::Step::Error) return status(Status::StorageError);
            if (st == Statement::Step::Done) break;
            list.push_back({{"invitationId", q.getText(0)},
                            {"inviter", {{"participantId", q.getText(1)}, {"displayName", q.getText(2)}, {"playerId", q.getText(3)}}}});
        }
        json out = status(Status::Ok);
        out["invitations"] = std::move(list);
        return out;
    }, std::move(done));
}

void ClusterNode::players(uint64_t c, Done done) {
    std::string account;
    {
        std::lock_guard lock(mutex_);
        auto it = local_.find(c);
        if (it == local_.end()) return done(status(Status::Invalid));
        account = it->second.accountId;
    }
    read(storage_, [account](ServiceCore& core) -> json {
        // A player with several connections, on whatever nodes, has several presence rows;
        // grouping makes them one entry, and MIN picks one name should they differ. The asking
        // player is left out.
        Statement q = core.database().prepare("SELECT account, MIN(name) FROM cluster_presence WHERE account <> ? GROUP BY account");
        q.bind(1, account);
        std::vector<RoomPlayer> all;
        for (;;) {
            const auto st = q.step();
            if (st == Statement::Step::Error) return status(Status::StorageError);
            if (st == Statement::Step::Done) break;
            all.push_back({q.getText(0), q.getText(1)});
        }
        // Compares bytes, so "Zoe" comes before "anna", whatever the database's collation. Equal
        // names are ordered by account to keep the list stable between calls.
        std::sort(all.begin(), all.end(), [](const RoomPlayer& a, const RoomPlayer& b) {
            return a.name != b.name ? a.name < b.name : a.accountId < b.accountId;
        });
        // Cut after sorting, so that the list holds the first names in order and not a chance
        // selection.
        if (all.size() > RoomService::kMaxListed) all.resize(RoomService::kMaxListed);
        json list = json::array();
        for (const auto& p : all) list.push_back({{"playerId", p.accountId}, {"displayName", p.name}});
        json out = status(Status::Ok);
        out["players"] = std::move(list);
        return out;
    }, std::move(done));
}

// Ended sessions go on the bus (every node cuts their connections at once) and into the store, which
// every node reads each heartbeat: a node cut off from the bus hears of them all the same.
void ClusterNode::revoked(const std::vector<std::string>& tokenHashes) {
    const std::string key = nodeKey();
    bus().publish("qv.revoke", json{{"from", key}, {"hashes", tokenHashes}}.dump());
    storage_.write([key, tokenHashes](ServiceCore& core) {
        for (const auto& h : tokenHashes)
            core.database().prepare("INSERT INTO cluster_revocations(token_hash, node_key) VALUES (?, ?)").bind(1, h).bind(2, key).run();
    }, {});
}

// The sessions other nodes ended lately (in the store's time: since a while before the last reading, as
// a transaction that began earlier may commit later), each cut here once.
void ClusterNode::readRevocations() {
    // One reading at a time: on a slow store the heartbeats must not pile readings up on the readers.
    if (readingRevocations_.exchange(true)) return;
    storage_.read([this](ServiceCore& core) {
        struct Release {
            std::atomic<bool>& flag;
            ~Release() { flag = false; }
        } done{readingRevocations_};
        std::vector<std::string> hashes;
        {
            std::lock_guard lock(revocationsMutex_);
            const std::string key = nodeKey();
            Statement q = core.database().prepare(
                "SELECT seq, token_hash, node_key, (extract(epoch FROM now()) * 1000)::bigint FROM cluster_revocations "
                "WHERE at >= to_timestamp(? / 1000.0) - interval '10 seconds' ORDER BY seq");
            q.bind(1, revocationsReadMs_);
            int64_t readAt = 0;
            std::set<int64_t> seen;
            Statement::Step st;
            while ((st = q.step()) == Statement::Step::Row) {
                const int64_t seq = q.getInt(0);
                seen.insert(seq);
                readAt = q.getInt(3);
                if (!revocationsSeen_.count(seq) && q.getText(2) != key) hashes.push_back(q.getText(1));
            }
            if (st == Statement::Step::Error) return;
            if (readAt == 0) {
                Statement now = core.database().prepare("SELECT (extract(epoch FROM now()) * 1000)::bigint");
                if (now.step() != Statement::Step::Row) return;
                readAt = now.getInt(0);
            }
            revocationsSeen_.swap(seen);
            revocationsReadMs_ = readAt;
        }
        if (!hashes.empty()) protocol_.revokeFromPeer(hashes);
    });
}

}  // namespace qv::services
