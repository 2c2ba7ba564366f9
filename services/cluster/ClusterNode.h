#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "services/ClusterLink.h"
#include "services/ServiceProtocol.h"
#include "services/ServiceStorage.h"
#include "services/cluster/MessageBus.h"

namespace qv::services {

// One qorvex-services node of several: NATS carries what crosses nodes, PostgreSQL holds what they share
// (docs/deployment.md).
//
// A room lives on the node of the player who opened it (the one who waited for a quick match, or the
// inviter): its host. So does the refereed duel played in it: the host's referee holds both numbers and
// decides it, and the guest's node carries the guest's duel requests there and the answers back (its
// events come as the room's do). A player who comes back on any node finds the duel's node in the
// matches table (its `node`) and is served from there as a guest of it without a room. A player of another node who joins takes part there as a connection of the host's
// own (kRemoteBit set): its node forwards its relayed messages and its leaving to the host, and the host
// sends it every event the room has for it. Messages of one room travel on one subject from one node, so
// they keep their order.
//
// Subjects: qv.node.<node key> (what is for one node: joins, accepts, declines) and qv.node.<node key>.<lane>
// (on each lane of the bus, one per server loop: what concerns one connection served by that loop —
// events, relayed messages, leaves, duel requests and answers),
// qv.player.<account id> (invitations; each node subscribes for the players signed in on it),
// qv.revoke (ended sessions, to every node; they also go into cluster_revocations, which every node
// reads each heartbeat, so a node cut off from the bus still cuts them), qv.heartbeat (each node once a
// second).
// A node key is the node's name and a random part drawn at start and again whenever the bus comes back,
// so a node that was cut off comes back as a new one and nobody mixes its old rooms with its new.
//
// The quick-match queue, pending invitations and who is signed in where are tables of the shared store.
// A node whose peers stop hearing from it for deadAfterMs is taken for dead: the rooms its players were in
// end for their peers, its rows go, the duels it held are void (their players elsewhere hear duelVoid) and
// its players in duels held elsewhere are away, with the grace time to come back.
//
// Quick match pairs near ratings as one server does (RoomService::band): the queue keeps each ticket's
// rating and the store's time it was queued, and every node once a heartbeat moves its own newer tickets
// into the rooms of older ones whose band has widened to reach them.
class ClusterNode final : public ClusterLink {
public:
    struct Options {
        std::string nodeId;
        std::string busUrl;  // nats://HOST:PORT, or tls://HOST:PORT
        std::string busCa;   // PEM of the authorities a tls:// bus's certificate may be signed by (besides the system's)
        std::string busCredentials;  // file of the user and password the bus requires (none: it requires none)
        int heartbeatMs = 1000;
        int deadAfterMs = 3000;
        int joinTimeoutMs = 2000;  // a join the host never answers counts as refused
        // How long a quick match keeps a waiting player for players of its own node before one of another
        // node may take it: long enough for a busy node to pair most rooms locally, short against the
        // time a player takes to see a room at all.
        int localWaitMs = 250;
    };
    struct Stats {
        uint64_t peersLost = 0;
        uint64_t busLost = 0;
        uint64_t relayedOut = 0, relayedIn = 0;
    };

    // Connects to the bus. Null with `error` set when the node id is not a plain name, the bus cannot be
    // reached or the shared tables cannot be made.
    static std::unique_ptr<ClusterNode> start(const Options& options, StorageThreads& storage, ServiceProtocol& protocol,
                                              Hooks hooks, std::string& error);
    ~ClusterNode() override;

    // What the node's bus tells: down (every room shared with another node ends) and up (a new node key).
    void busState(bool up);
    std::string nodeKey() const override;
    Stats stats() const;
    size_t peers() const;
    uint64_t busReconnects() const { return busOwned_ ? busOwned_->reconnects() : 0; }

    bool ready(std::string* why = nullptr) const override;
    void publish(MetricsRegistry& registry) override;
    void signedIn(uint64_t connection, const RoomPlayer& player) override;
    void signedOut(uint64_t connection) override;
    void quickMatch(uint64_t connection, Done done) override;
    void invite(uint64_t connection, const std::string& accountId, Done done) override;
    void accept(uint64_t connection, const std::string& invitationId, Done done) override;
    void decline(uint64_t connection, const std::string& invitationId, Done done) override;
    void leave(uint64_t connection, Done done) override;
    void invitations(uint64_t connection, Done done) override;
    void players(uint64_t connection, Done done) override;
    Status send(uint64_t connection, bool reliable, const Bytes& data) override;
    void revoked(const std::vector<std::string>& tokenHashes) override;
    void push(uint64_t remoteConnection, const nlohmann::json& event) override;
    bool relayFrame(uint64_t remotePeer, uint64_t room, std::string frame) override;
    void route(uint64_t remoteConnection, const RoomService::Route& route) override;
    void duel(uint64_t connection, const std::string& accountId, const nlohmann::json& request, Done done) override;

    // The tables the nodes share (a migration of the store would do as well; kept here so that a single
    // node's store holds none of them).
    static bool createTables(Database& db, std::string& error);

private:
    // A connection of ours in a room hosted on another node.
    struct Away {
        std::string host;       // node key
        uint64_t as = 0;        // its id there (0 until the host tells)
        bool connected = false; // the room filled
        nlohmann::json peers;   // the other participants, once connected
        bool quickMatch = false;
        bool leaveOnJoin = false;
        int64_t deadline = 0;   // for the host's answer to the join
        int attempts = 0;
        unsigned hostLane = 0;  // the host's lane for it (the loop of its peer there)
    };
    // A player of another node in a room hosted here, or in a duel held here (taken up with duelResume).
    struct Guest {
        std::string node;
        uint64_t connection = 0;  // its id on its node
        RoomService::Route route;  // where its relayed messages go here
        bool conceding = false;    // left during its duel: goes once it heard the end
        unsigned lane = 0;         // its node's lane for it
    };
    // A connection of ours in a refereed duel held on another node.
    struct Refereed {
        std::string host;  // node key
        uint64_t as = 0;   // its id there
        std::string matchId;
        bool retake = false;  // the bus was lost meanwhile: to be taken up again where the duel is held
        bool asking = false;  // ... and that is under way
    };
    // A duel request of ours carried to the node that holds the duel, until it answers.
    struct Asked {
        Done done;
        uint64_t connection = 0;
        bool resume = false;
        int64_t deadline = 0;
    };
    // How a connection leaves the room or duel it has elsewhere.
    enum class Leaving { Quietly, Concedes, Closed };
    // A connection of ours in a room elsewhere relays through these: its route's peer is `away | c`,
    // its room `kRemoteBit | c`.
    static constexpr uint64_t kAwayBit = uint64_t(1) << 62;
    static RoomService::Route awayRoute(uint64_t c, std::string self) { return {kRemoteBit | c, kRemoteBit | kAwayBit | c, std::move(self)}; }
    void endAway(uint64_t c, const Away& a);

    ClusterNode(const Options& o, StorageThreads& storage, ServiceProtocol& protocol, Hooks hooks);
    void subscribeNode();
    void onNodeMessage(std::string_view data);
    // The handlers of onNodeMessage's table, one per kind of message.
    void onGuestJoins(const nlohmann::json& m, const std::string& t, const std::string& from);
    void onGuestSends(const nlohmann::json& m, const std::string& t, const std::string& from);
    void onGuestFrame(const nlohmann::json& m, const std::string& t, const std::string& from);
    void onDecline(const nlohmann::json& m, const std::string& t, const std::string& from);
    void onAwayEvent(const nlohmann::json& m, const std::string& t, const std::string& from);
    void onAwayFrame(const nlohmann::json& m, const std::string& t, const std::string& from);
    void onJoined(const nlohmann::json& m, const std::string& t, const std::string& from);
    void onGuestDuel(const nlohmann::json& m, const std::string& t, const std::string& from);
    void onDuelAnswer(const nlohmann::json& m, const std::string& t, const std::string& from);
    void forward(const std::string& host, uint64_t connection, uint64_t as, const std::string& accountId,
                 const nlohmann::json& request, Done done);
    // Quick-match tickets of ours whose bands now reach an older one's.
    void pairWaiting();
    // The duels held elsewhere that our players were in when the bus went: taken up again once it is back.
    void retakeDuels();
    // `connection` (a quick match of ours) goes into the room where `waiting` of node `host` waits.
    void meet(uint64_t connection, const RoomPlayer& player, const std::string& host, uint64_t waiting, int attempt,
              std::function<void(Status)> answer);
    void onPlayerMessage(std::string_view subject, std::string_view data);
    void onHeartbeat(std::string_view data);
    void tick();
    void lost(const std::string& nodeKey);
    void endAllShared();
    // To another node: on its lane `toLane` (kControl: its subject for joins and declines), from our lane
    // `via`. What concerns one connection always travels from the lane of its loop to the lane of its
    // peer's loop there, so it keeps its order and is read on the loop that serves it.
    static constexpr int kControl = -1;
    void sendTo(const std::string& nodeKey, const nlohmann::json& message, int toLane = kControl, unsigned via = 0);
    unsigned laneOf(uint64_t connection) const;
    void seek(uint64_t connection, RoomPlayer player, int attempt, Done done);
    void recheckLater();
    void detach(uint64_t connection, Leaving how);
    void withdraw(uint64_t connection);
    void presenceWrite(uint64_t connection, const RoomPlayer* player);
    void readRevocations();
    static int64_t nowMs();

    Options options_;
    std::unique_ptr<MessageBus> busOwned_;
    MessageBus& bus() { return *busOwned_; }
    const MessageBus& bus() const { return *busOwned_; }
    StorageThreads& storage_;
    ServiceProtocol& protocol_;
    Hooks hooks_;

    mutable std::mutex mutex_;
    std::string key_;
    std::vector<uint64_t> nodeSubs_;  // the node's subjects: control, then one per lane
    bool busUp_ = true;
    std::map<uint64_t, RoomPlayer> local_;        // signed-in connections of this node
    std::map<std::string, std::pair<int, uint64_t>> playerSubs_;  // account -> (connections, subscription)
    std::map<uint64_t, Away> away_;
    std::map<uint64_t, Refereed> refereed_;
    std::map<uint64_t, Asked> asked_;  // by sequence number
    uint64_t nextAsk_ = 1;
    std::map<uint64_t, Guest> guests_;           // by their id here
    std::map<std::pair<std::string, uint64_t>, uint64_t> guestIds_;
    uint64_t nextGuest_ = 1;
    std::map<std::string, int64_t> peers_;       // node key -> last heard
    Stats stats_;

    bool joined_ = false;  // the bus answered and the shared tables are there
    // cluster_revocations read so far: when (the store's clock, ms) and the rows of the last reading.
    std::mutex revocationsMutex_;
    int64_t revocationsReadMs_ = 0;
    std::set<int64_t> revocationsSeen_;
    std::atomic<bool> readingRevocations_{false};
    std::atomic<bool> stopping_{false};
    // What the bus tells goes to busState one at a time, in its order.
    std::atomic<uint64_t> busStateSeq_{0};
    std::mutex busStateMutex_;
    std::condition_variable busStateCv_;
    uint64_t busStateDone_ = 0;
    std::atomic<bool> rejoining_{false};  // back on the bus, its rows not yet under the new key
    std::mutex tickMutex_;
    std::condition_variable tickCv_;
    std::thread ticker_;
};

}  // namespace qv::services
