#pragma once
#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "services/RoomService.h"
#include "services/ServiceCore.h"

namespace qv::services {

// The server's requests, without the sockets: each request of a connection gets one answer; room events
// for any connection go to `push`. Requests are JSON objects {"op", "id", fields}; answers carry the same
// "id" and a "status" ("Ok", "NotFound", "Invalid", "TooLarge", "Conflict", "StorageError",
// "NotSignedIn", "Unknown" for an unknown op). Every field is checked for type and size; anything but
// signUp, signIn, resume, ping and getInt needs the connection signed in. The operations are listed in
// docs/services.md.
class ServiceProtocol {
public:
    static constexpr const char* kNotSignedIn = "NotSignedIn";

    ServiceProtocol(ServiceCore& core, RoomService::Push push);

    nlohmann::json handle(uint64_t connection, const nlohmann::json& request);
    // The connection closed: it leaves its room; its session stays valid for a later resume.
    void closed(uint64_t connection);

    RoomService& rooms() { return rooms_; }

private:
    struct Session {
        std::string accountId;
        std::string token;
    };
    using Handler = nlohmann::json (ServiceProtocol::*)(uint64_t, const Session&, const nlohmann::json&);

    nlohmann::json signUp(uint64_t c, const nlohmann::json& r);
    nlohmann::json signIn(uint64_t c, const nlohmann::json& r);
    nlohmann::json resume(uint64_t c, const nlohmann::json& r);
    nlohmann::json begin(uint64_t c, const Account& a, std::string token);

    nlohmann::json signOut(uint64_t, const Session&, const nlohmann::json&);
    nlohmann::json avatar(uint64_t, const Session&, const nlohmann::json&);
    nlohmann::json openSave(uint64_t, const Session&, const nlohmann::json&);
    nlohmann::json commitSave(uint64_t, const Session&, const nlohmann::json&);
    nlohmann::json resolveSave(uint64_t, const Session&, const nlohmann::json&);
    nlohmann::json unlock(uint64_t, const Session&, const nlohmann::json&);
    nlohmann::json increment(uint64_t, const Session&, const nlohmann::json&);
    nlohmann::json achievements(uint64_t, const Session&, const nlohmann::json&);
    nlohmann::json boards(uint64_t, const Session&, const nlohmann::json&);
    nlohmann::json submitScore(uint64_t, const Session&, const nlohmann::json&);
    nlohmann::json topScores(uint64_t, const Session&, const nlohmann::json&);
    nlohmann::json playerRank(uint64_t, const Session&, const nlohmann::json&);
    nlohmann::json getInt(uint64_t, const Session&, const nlohmann::json&);
    nlohmann::json players(uint64_t, const Session&, const nlohmann::json&);
    nlohmann::json quickMatch(uint64_t, const Session&, const nlohmann::json&);
    nlohmann::json invite(uint64_t, const Session&, const nlohmann::json&);
    nlohmann::json accept(uint64_t, const Session&, const nlohmann::json&);
    nlohmann::json decline(uint64_t, const Session&, const nlohmann::json&);
    nlohmann::json invitations(uint64_t, const Session&, const nlohmann::json&);
    nlohmann::json leave(uint64_t, const Session&, const nlohmann::json&);
    nlohmann::json send(uint64_t, const Session&, const nlohmann::json&);

    ServiceCore& core_;
    RoomService rooms_;
    std::map<uint64_t, Session> sessions_;
    static const std::map<std::string, Handler>& handlers();
};

}  // namespace qv::services
