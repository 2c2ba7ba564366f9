#pragma once
#include <array>
#include <cstdint>
#include <list>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "services/ClusterLink.h"
#include "services/DailySecret.h"
#include "services/DuelReferee.h"
#include "services/RoomService.h"
#include "services/ServiceCore.h"
#include "services/ServiceStorage.h"

namespace qv::services {

// The server's requests, without the sockets: each request of a connection gets one answer; room events
// for any connection go to `push`. Requests are JSON objects {"op", "id", fields}; answers carry the same
// "id" and a "status" ("Ok", "NotFound", "Invalid", "TooLarge", "Conflict", "StorageError",
// "NotSignedIn", "Unknown" for an unknown op). Every field is checked for type and size; anything but
// signUp, signIn, resume, ping and getInt needs the connection signed in. The operations are listed in
// docs/services.md. The limits of ServiceLimits (the storage's options) apply: rate limits per address
// and per account, session expiry, saved-game quotas, pending invitations, leaderboard bounds.
//
// Threads: handle() and closed() of one connection come from one thread at a time (its event loop);
// different connections may be served by different threads at once. Room requests are answered inside
// handle(); requests that touch the database are answered later through `reply`, from the storage's
// thread or, when the server set a `Post` hook, from the connection's own thread. A connection's
// requests take effect in the order sent: one that needs the database waits for the connection's earlier
// one, and every request waits while a sign-in, resume or sign-out of the connection is under way.
class ServiceProtocol {
public:
    static constexpr const char* kNotSignedIn = "NotSignedIn";
    // The protocol version in every sign-in answer (signUp, signIn, resume): 2, the server referees duels
    // (duelNumber, duelGuess ...), single node or node of several; a server without it (none, or 1) leaves
    // the duel to the devices.
    static constexpr int kRefereedProtocol = 2;
    using Reply = std::function<void(nlohmann::json answer)>;
    // Runs `work` on the thread that serves `connection` (the server's event loop of it), later.
    using Post = std::function<void(uint64_t connection, std::function<void()> work)>;
    // Ends a connection: the server closes it soon and then calls closed(). Called from any thread.
    using Disconnect = std::function<void(uint64_t connection)>;

    // Database work on the caller's thread, over `core` (tests, tools, benchmarks).
    ServiceProtocol(ServiceCore& core, RoomService::Push push);
    // Database work handed to `storage`, which must outlive the protocol.
    ServiceProtocol(ServiceStorage& storage, RoomService::Push push);
    ~ServiceProtocol();

    // Set before the first request.
    void setPost(Post post);
    void setDisconnect(Disconnect disconnect);
    // One node of several: room requests go to `cluster` (which must outlive the protocol).
    void setCluster(ClusterLink* cluster) { cluster_ = cluster; }
    // The key of the server's daily challenge (DailySecret); without one the daily requests answer
    // Unknown, as a server that has none, and the game plays the offline daily.
    void setDaily(std::shared_ptr<const DailySecret> secret) { daily_ = std::move(secret); }
    // Sessions ended on another node: their connections here are cut as by a sign-out here.
    void revokeFromPeer(const std::vector<std::string>& tokenHashes) { revoke(tokenHashes, 0, false); }
    // Sessions an operator ended in the store (ServiceAdmin): their connections here are cut, and the
    // other nodes are told, as for a sign-out.
    void endSessions(const std::vector<std::string>& tokenHashes) { revoke(tokenHashes, 0); }

    // A new connection from `address` (the peer's IP address, for the per-address limits).
    void opened(uint64_t connection, std::string address);
    // Answers `request` through `reply`, exactly once (also for a request without "id": the server drops
    // those answers).
    void handle(uint64_t connection, const nlohmann::json& request, Reply reply);
    // The same, waiting for the answer (tests and tools; never from a server's event loop).
    nlohmann::json handle(uint64_t connection, const nlohmann::json& request);
    // The connection closed: it leaves its room; its session stays valid for a later resume.
    void closed(uint64_t connection);

    RoomService& rooms() { return rooms_; }
    DuelReferee& referee() { return *referee_; }
    int protocolVersion() const { return kRefereedProtocol; }
    // Turn times and grace times of the refereed duels that ran out (the server calls it now and then).
    void tick() {
        referee_->tick();
        rooms_.tick();  // quick-match bands that widened
    }
    // Duels this server was refereeing when it stopped without deciding them are void.
    void voidUnfinishedDuels();
    // A refereed duel's request (duelNumber, duelGuess, duelAbility, duelResume) for the referee of this
    // server, from the account signed in on `connection` (one of this server's, or a player of another node
    // in a room here): its answer. A node of several calls it for the duels it holds.
    nlohmann::json refereeHere(uint64_t connection, const std::string& accountId, const nlohmann::json& request);

private:
    struct Session {
        std::string accountId;
        std::string name;
        std::string tokenHash;
        int64_t expiresMs = 0;
    };
    // What a handler decided: an answer now, or store work that makes the answer.
    struct Plan {
        enum class Kind { Answer, Read, Write, Async } kind = Kind::Answer;
        nlohmann::json answer;
        std::function<nlohmann::json(ServiceCore&)> job;
        // Async: starts the work, which answers through the function it is given (the cluster's rooms).
        std::function<void(std::function<void(nlohmann::json)>)> start;
        // Runs on the connection's thread once the work answered Ok, before the answer goes out.
        std::function<void(uint64_t, nlohmann::json&)> after;
        // A write's stand-in, run as a read when the write failed because the database takes no writes
        // (a full disk): what can be answered without writing (a sign-in, an existing save).
        std::function<nlohmann::json(ServiceCore&)> fallback;
        // A write's rate limits kept in the database, whose counts stay whatever the answer: `gate` runs
        // first and refuses with its answer; `tally` runs after the job.
        std::function<std::optional<nlohmann::json>(ServiceCore&)> gate;
        std::function<void(ServiceCore&)> tally;
    };
    enum class Kind { Immediate, Room, Storage, SessionChange };
    // Which rate limits a request counts against (ServiceLimits).
    enum class Limit { None, SignUp, SignIn, Invite, Save, Score };
    using Handler = Plan (ServiceProtocol::*)(uint64_t, const Session&, const nlohmann::json&);
    struct Op {
        Kind kind;
        bool needsSession;
        Handler handler;
        Limit limit = Limit::None;
        const char* name = nullptr;  // the op, for the storage latency metrics
    };
    // What a request sees of its connection.
    // Shared, not copied: a relayed message reads it too.
    using SessionPtr = std::shared_ptr<const Session>;
    struct View {
        SessionPtr session;
        std::string address;  // only for requests under a rate limit
    };
    struct Pending {
        nlohmann::json request;
        Reply reply;
    };
    struct Conn {
        std::string address;
        SessionPtr session;
        bool busy = false;       // store work under way
        bool changing = false;   // ... and it may change the session
        bool draining = false;   // finish() is taking the backlog (a request answered at once lands here)
        std::list<Pending> backlog;  // a list: nothing allocated while empty (idle connections are many)
    };
    struct Shard {
        std::mutex mutex;
        std::unordered_map<uint64_t, Conn> conns;
    };

    static const Op* find(const nlohmann::json& request);
    // Whether the request waits for the connection's earlier ones (store work; room requests of a node
    // of several, whose answers come from other nodes).
    bool queued(const Op* op) const;
    static const std::map<std::string, Op>& ops();
    Shard& shard(uint64_t c) { return shards_[c % shards_.size()]; }
    void run(uint64_t c, const Op* op, View view, const nlohmann::json& r, Reply reply);
    // Whether the request is within its rate limits (counting it).
    bool allowed(const Op& op, const View& view);
    // Store work done: hands the answer over (with the request's `id`) and applies what it changes on the
    // connection's thread, then lets the connection's next request go.
    void complete(uint64_t c, std::shared_ptr<Plan> plan, nlohmann::json answer, nlohmann::json id, Reply reply);
    static Plan replyNow(nlohmann::json answer);
    // The address the connection counts as (for the rate limits).
    std::string addressOf(uint64_t c);
    void finish(uint64_t c);

    // Session bookkeeping across connections.
    void begin(uint64_t c, const Account& a, const std::string& tokenHash, int64_t expiresMs, nlohmann::json& answer);
    void signedOut(uint64_t c);
    // Ends the sessions `tokenHashes` on every live connection but `except`.
    void revoke(const std::vector<std::string>& tokenHashes, uint64_t except, bool tellPeers = true);
    Plan clusterPlan(std::function<void(std::function<void(nlohmann::json)>)> start);

    Plan signUp(uint64_t, const Session&, const nlohmann::json&);
    Plan signIn(uint64_t, const Session&, const nlohmann::json&);
    Plan resume(uint64_t, const Session&, const nlohmann::json&);
    Plan signOut(uint64_t, const Session&, const nlohmann::json&);
    Plan ping(uint64_t, const Session&, const nlohmann::json&);
    Plan avatar(uint64_t, const Session&, const nlohmann::json&);
    Plan openSave(uint64_t, const Session&, const nlohmann::json&);
    Plan commitSave(uint64_t, const Session&, const nlohmann::json&);
    Plan resolveSave(uint64_t, const Session&, const nlohmann::json&);
    Plan unlock(uint64_t, const Session&, const nlohmann::json&);
    Plan increment(uint64_t, const Session&, const nlohmann::json&);
    Plan achievements(uint64_t, const Session&, const nlohmann::json&);
    Plan boards(uint64_t, const Session&, const nlohmann::json&);
    Plan submitScore(uint64_t, const Session&, const nlohmann::json&);
    Plan topScores(uint64_t, const Session&, const nlohmann::json&);
    Plan playerRank(uint64_t, const Session&, const nlohmann::json&);
    Plan getInt(uint64_t, const Session&, const nlohmann::json&);
    Plan players(uint64_t, const Session&, const nlohmann::json&);
    Plan quickMatch(uint64_t, const Session&, const nlohmann::json&);
    Plan invite(uint64_t, const Session&, const nlohmann::json&);
    Plan accept(uint64_t, const Session&, const nlohmann::json&);
    Plan decline(uint64_t, const Session&, const nlohmann::json&);
    Plan invitations(uint64_t, const Session&, const nlohmann::json&);
    Plan leave(uint64_t, const Session&, const nlohmann::json&);
    Plan send(uint64_t, const Session&, const nlohmann::json&);
    // The server's daily challenge (ServiceDaily.cpp).
    Plan dailyStart(uint64_t, const Session&, const nlohmann::json&);
    Plan dailyGuess(uint64_t, const Session&, const nlohmann::json&);
    Plan dailyConcede(uint64_t, const Session&, const nlohmann::json&);
    Plan duelNumber(uint64_t, const Session&, const nlohmann::json&);
    Plan duelGuess(uint64_t, const Session&, const nlohmann::json&);
    Plan duelAbility(uint64_t, const Session&, const nlohmann::json&);
    Plan duelResume(uint64_t, const Session&, const nlohmann::json&);
    Plan duelPlan(uint64_t, const Session&, const nlohmann::json&);
    std::unique_ptr<DuelReferee> makeReferee(RoomService::Push push);

    std::unique_ptr<InlineStorage> inline_;
    ServiceStorage& storage_;
    RoomService rooms_;
    std::unique_ptr<DuelReferee> referee_;
    Post post_;
    Disconnect disconnect_;
    ClusterLink* cluster_ = nullptr;
    std::shared_ptr<const DailySecret> daily_;
    std::array<Shard, 16> shards_;
    RateLimiter limiter_;

    // Sessions that could not be written (a full disk), by token hash: they hold on this node until they
    // end or expire, as stored ones would.
    struct Kept {
        std::string accountId;
        int64_t expiresMs = 0;
    };
    void keep(const std::string& tokenHash, Kept session);
    std::optional<Kept> kept(const std::string& tokenHash);
    void forget(const std::string& tokenHash);
    std::mutex keptMutex_;
    std::unordered_map<std::string, Kept> kept_;

    std::mutex liveMutex_;
    std::unordered_map<std::string, std::set<uint64_t>> live_;  // token hash -> the connections on that session
    // Sessions ended lately, by token hash and when: a resume already past its database check when the
    // session ended must not bring it back.
    std::unordered_map<std::string, int64_t> ended_;
    int64_t endedPrunedMs_ = 0;
};

}  // namespace qv::services
