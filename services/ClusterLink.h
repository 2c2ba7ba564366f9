#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/RoomService.h"
#include "services/ServiceStatus.h"

namespace asio {
class io_context;
}

namespace qv::services {

class MetricsRegistry;

// What a server that is one node of several needs from the others (services/cluster implements it over
// NATS and PostgreSQL). Without one the server is alone, exactly as before. With one, the protocol hands
// every room request but relayed messages to it; each is answered once through `done`, after the
// events it causes, and the connection's later requests wait for that answer.
//
// Players on other nodes take part in the rooms hosted here as connections whose id has kRemoteBit set;
// what the rooms push to such an id goes to push().
class ClusterLink {
public:
    using Done = std::function<void(nlohmann::json answer)>;
    // What the server gives its node: where the rooms may be used, and how an event reaches one of its
    // connections.
    struct Hooks {
        std::function<void(std::function<void()>)> post;
        std::function<void(uint64_t connection, const nlohmann::json& event)> push;
        // A relayed message's whole frame for a connection of this node, dropped unless it is still in
        // `room` (the server's fast path); and where a connection's own relayed messages go.
        std::function<void(uint64_t connection, uint64_t room, std::string frame)> relay;
        std::function<void(uint64_t connection, const RoomService::Route& route)> route;
        // The server's event loops, and the one a connection's id is served by: what the node sends and
        // hears for a connection goes through that loop (none: the node keeps threads of its own).
        std::vector<asio::io_context*> loops;
        std::function<unsigned(uint64_t connection)> loopOf;
    };
    static constexpr uint64_t kRemoteBit = uint64_t(1) << 63;
    static bool remote(uint64_t connection) { return (connection & kRemoteBit) != 0; }

    virtual ~ClusterLink() = default;

    // Whether new rooms can be made now: false while the store or the bus is out of reach, `why` saying
    // which (requests for a room are then answered Unavailable).
    virtual bool ready(std::string* why = nullptr) const = 0;

    // A connection of this node signed in, or signed out or closed (it leaves any room, here or away).
    virtual void signedIn(uint64_t connection, const RoomPlayer& player) = 0;
    virtual void signedOut(uint64_t connection) = 0;

    virtual void quickMatch(uint64_t connection, Done done) = 0;
    virtual void invite(uint64_t connection, const std::string& accountId, Done done) = 0;
    virtual void accept(uint64_t connection, const std::string& invitationId, Done done) = 0;
    virtual void decline(uint64_t connection, const std::string& invitationId, Done done) = 0;
    virtual void leave(uint64_t connection, Done done) = 0;
    virtual void invitations(uint64_t connection, Done done) = 0;
    virtual void players(uint64_t connection, Done done) = 0;
    // Relays to the other participant, wherever it is (NotFound outside a connected room).
    virtual Status send(uint64_t connection, bool reliable, const Bytes& data) = 0;
    // A refereed duel's request (duelNumber, duelGuess, duelAbility, duelResume) of the account signed in
    // on `connection`: answered by the node that holds the duel (ServiceProtocol::refereeHere there).
    virtual void duel(uint64_t connection, const std::string& accountId, const nlohmann::json& request, Done done) = 0;

    // Sessions that ended on this node: every node cuts its connections of them.
    virtual void revoked(const std::vector<std::string>& tokenHashes) = 0;
    // An event the rooms here have for a player on another node.
    virtual void push(uint64_t remoteConnection, const nlohmann::json& event) = 0;
    // The server's fast path: a relayed message's frame for a peer on another node (`room` as routed).
    // False when it was dropped: the peer's route had ended meanwhile.
    virtual bool relayFrame(uint64_t remotePeer, uint64_t room, std::string frame) = 0;
    // Where the relayed messages of a player of another node go, in the room hosted here.
    virtual void route(uint64_t remoteConnection, const RoomService::Route& route) = 0;

    // This node's key among the others (its id and a part new at each join), as the shared tables name it
    // (and the matches table the refereed duels it holds, by which the other nodes find them).
    virtual std::string nodeKey() const { return {}; }

    // The link's own metrics for the operators (its peers, the bus), added to the server's.
    virtual void publish(MetricsRegistry&) {}
};

}  // namespace qv::services
