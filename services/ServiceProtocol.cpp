#include "services/ServiceProtocol.h"

#include <limits>
#include <optional>

#include "services/Base64.h"
#include "services/TextRules.h"

namespace qv::services {

using nlohmann::json;

namespace {

json status(Status s) { return {{"status", toString(s)}}; }
json ok() { return status(Status::Ok); }

// A text field of at most `maxBytes` bytes of clean UTF-8.
std::optional<std::string> text(const json& r, const char* key, size_t maxBytes) {
    auto it = r.find(key);
    if (it == r.end() || !it->is_string()) return std::nullopt;
    const auto& s = it->get_ref<const std::string&>();
    if (s.size() > maxBytes || !TextRules::cleanUtf8(s)) return std::nullopt;
    return s;
}

std::optional<std::string> keyField(const json& r, const char* key) {
    auto s = text(r, key, TextRules::kMaxKeyBytes);
    if (!s || !TextRules::key(*s)) return std::nullopt;
    return s;
}

std::optional<int64_t> integer(const json& r, const char* key) {
    auto it = r.find(key);
    if (it == r.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
        return std::nullopt;
    return it->get<int64_t>();
}

std::optional<Bytes> bytes(const json& r, const char* key, size_t maxBytes) {
    auto s = text(r, key, (maxBytes + 2) / 3 * 4);
    if (!s) return std::nullopt;
    return Base64::decode(*s);
}

json account(const Account& a) { return {{"id", a.id}, {"name", a.name}, {"email", a.email}}; }

json meta(const SaveMeta& m) {
    return {{"name", m.name}, {"copyId", m.copyId}, {"version", m.version}, {"modifiedMs", m.modifiedMs}};
}
json copy(const SaveCopy& c) { return {{"meta", meta(c.meta)}, {"data", Base64::encode(c.data)}}; }

json entry(const ScoreEntry& e) {
    return {{"playerId", e.playerId}, {"playerName", e.playerName}, {"score", e.score}, {"rank", e.rank}};
}

const json kInvalid = status(Status::Invalid);

}  // namespace

ServiceProtocol::ServiceProtocol(ServiceCore& core, RoomService::Push push) : core_(core), rooms_(std::move(push)) {}

const std::map<std::string, ServiceProtocol::Handler>& ServiceProtocol::handlers() {
    static const std::map<std::string, Handler> h = {
        {"signOut", &ServiceProtocol::signOut},       {"avatar", &ServiceProtocol::avatar},
        {"openSave", &ServiceProtocol::openSave},     {"commitSave", &ServiceProtocol::commitSave},
        {"resolveSave", &ServiceProtocol::resolveSave}, {"unlock", &ServiceProtocol::unlock},
        {"increment", &ServiceProtocol::increment},   {"achievements", &ServiceProtocol::achievements},
        {"boards", &ServiceProtocol::boards},         {"submitScore", &ServiceProtocol::submitScore},
        {"topScores", &ServiceProtocol::topScores},   {"playerRank", &ServiceProtocol::playerRank},
        {"players", &ServiceProtocol::players},
        {"quickMatch", &ServiceProtocol::quickMatch}, {"invite", &ServiceProtocol::invite},
        {"accept", &ServiceProtocol::accept},         {"decline", &ServiceProtocol::decline},
        {"invitations", &ServiceProtocol::invitations}, {"leave", &ServiceProtocol::leave},
        {"send", &ServiceProtocol::send},
    };
    return h;
}

json ServiceProtocol::handle(uint64_t c, const json& r) {
    json answer;
    auto op = r.is_object() ? text(r, "op", 32) : std::nullopt;
    if (!op) {
        answer = kInvalid;
    } else if (*op == "ping") {
        answer = ok();
    } else if (*op == "signUp") {
        answer = signUp(c, r);
    } else if (*op == "signIn") {
        answer = signIn(c, r);
    } else if (*op == "resume") {
        answer = resume(c, r);
    } else if (*op == "getInt") {
        answer = getInt(c, Session{}, r);  // remote settings are the same for everybody
    } else if (auto h = handlers().find(*op); h == handlers().end()) {
        answer = {{"status", "Unknown"}};
    } else if (auto s = sessions_.find(c); s == sessions_.end()) {
        answer = {{"status", kNotSignedIn}};
    } else {
        const Session session = s->second;  // a handler may end it
        answer = (this->*(h->second))(c, session, r);
    }
    // The id is echoed when it is a plain number or a short text; anything else is answered without one.
    if (r.is_object()) {
        auto id = r.find("id");
        if (id != r.end() && (id->is_number_integer() || (id->is_string() && id->get_ref<const std::string&>().size() <= 64)))
            answer["id"] = *id;
    }
    return answer;
}

void ServiceProtocol::closed(uint64_t c) {
    rooms_.gone(c);
    sessions_.erase(c);
}

// --- Sign-in ---------------------------------------------------------------------------------------------

json ServiceProtocol::begin(uint64_t c, const Account& a, std::string token) {
    closed(c);
    sessions_[c] = {a.id, token};
    rooms_.signedIn(c, {a.id, a.name});
    json out = ok();
    out["account"] = account(a);
    out["token"] = std::move(token);
    return out;
}

json ServiceProtocol::signUp(uint64_t c, const json& r) {
    auto name = text(r, "name", 4 * TextRules::kMaxNameChars);
    auto email = r.contains("email") ? text(r, "email", TextRules::kMaxEmailBytes) : std::optional<std::string>("");
    if (!name || !email) return kInvalid;
    auto a = core_.accounts().create(*name, *email);
    if (!a.ok()) return status(a.status);
    auto key = core_.deviceKeys().issue(a.value.id);
    if (!key.ok()) return status(key.status);
    auto t = core_.sessions().start(a.value.id);
    if (!t.ok()) return status(t.status);
    json out = begin(c, a.value, t.value);
    out["key"] = key.value;
    return out;
}

json ServiceProtocol::signIn(uint64_t c, const json& r) {
    auto id = text(r, "accountId", 64);
    auto key = text(r, "key", 128);
    if (!id || !key) return kInvalid;
    if (Status s = core_.deviceKeys().check(*id, *key); s != Status::Ok) return status(s);
    auto a = core_.accounts().find(*id);
    if (!a.ok()) return status(a.status);
    auto t = core_.sessions().start(a.value.id);
    if (!t.ok()) return status(t.status);
    return begin(c, a.value, t.value);
}

json ServiceProtocol::resume(uint64_t c, const json& r) {
    auto token = text(r, "token", 128);
    if (!token) return kInvalid;
    auto a = core_.sessions().account(*token);
    if (!a.ok()) return status(a.status);
    return begin(c, a.value, *token);
}

json ServiceProtocol::signOut(uint64_t c, const Session& s, const json&) {
    core_.sessions().end(s.token);
    closed(c);
    return ok();
}

json ServiceProtocol::avatar(uint64_t, const Session&, const json& r) {
    auto id = text(r, "playerId", 64);
    if (!id) return kInvalid;
    auto a = core_.accounts().avatar(*id);
    if (!a.ok()) return status(a.status);
    json out = ok();
    out["width"] = a.value.width;
    out["height"] = a.value.height;
    out["rgba"] = Base64::encode(a.value.rgba);
    return out;
}

// --- Saved games -----------------------------------------------------------------------------------------

json ServiceProtocol::openSave(uint64_t, const Session& s, const json& r) {
    auto name = keyField(r, "name");
    if (!name) return kInvalid;
    auto o = core_.saves().open(s.accountId, *name);
    if (!o.ok()) return status(o.status);
    json out = ok();
    out["original"] = copy(o.value.original);
    if (o.value.unmerged) out["unmerged"] = copy(*o.value.unmerged);
    return out;
}

json ServiceProtocol::commitSave(uint64_t, const Session& s, const json& r) {
    auto name = keyField(r, "name");
    auto based = integer(r, "basedOn");
    auto data = bytes(r, "data", SaveStore::kMaxBytes);
    if (!name || !based || !data) return kInvalid;
    auto m = core_.saves().commit(s.accountId, *name, *based, *data);
    json out = status(m.status);
    if (m.ok()) out["meta"] = meta(m.value);
    return out;
}

json ServiceProtocol::resolveSave(uint64_t, const Session& s, const json& r) {
    auto name = keyField(r, "name");
    auto chosen = integer(r, "copyId");
    if (!name || !chosen) return kInvalid;
    auto m = core_.saves().resolve(s.accountId, *name, *chosen);
    json out = status(m.status);
    if (m.ok()) out["meta"] = meta(m.value);
    return out;
}

// --- Achievements, leaderboards, settings ----------------------------------------------------------------

json ServiceProtocol::unlock(uint64_t, const Session& s, const json& r) {
    auto id = keyField(r, "achievementId");
    if (!id) return kInvalid;
    return status(core_.achievements().unlock(s.accountId, *id).status);
}

json ServiceProtocol::increment(uint64_t, const Session& s, const json& r) {
    auto id = keyField(r, "achievementId");
    auto steps = integer(r, "steps");
    if (!id || !steps || *steps < 1 || *steps > AchievementStore::kMaxSteps) return kInvalid;
    return status(core_.achievements().increment(s.accountId, *id, static_cast<int>(*steps)).status);
}

json ServiceProtocol::achievements(uint64_t, const Session& s, const json&) {
    auto l = core_.achievements().list(s.accountId);
    json out = status(l.status);
    json list = json::array();
    for (const auto& a : l.value)
        list.push_back({{"id", a.def.id}, {"title", a.def.title}, {"description", a.def.description},
                        {"totalSteps", a.def.totalSteps}, {"steps", a.steps}, {"unlocked", a.unlocked},
                        {"unlockedMs", a.unlockedMs}});
    out["achievements"] = std::move(list);
    return out;
}

json ServiceProtocol::boards(uint64_t, const Session&, const json&) {
    json out = ok();
    json list = json::array();
    for (const auto& b : core_.leaderboards().definitions()) list.push_back({{"id", b.id}, {"title", b.title}});
    out["boards"] = std::move(list);
    return out;
}

json ServiceProtocol::submitScore(uint64_t, const Session& s, const json& r) {
    auto board = keyField(r, "leaderboardId");
    auto score = integer(r, "score");
    if (!board || !score) return kInvalid;
    return status(core_.leaderboards().submit(s.accountId, *board, *score).status);
}

json ServiceProtocol::topScores(uint64_t, const Session&, const json& r) {
    auto board = keyField(r, "leaderboardId");
    auto count = integer(r, "count");
    if (!board || !count || *count < 1) return kInvalid;
    auto t = core_.leaderboards().top(*board, static_cast<int>(std::min<int64_t>(*count, LeaderboardStore::kMaxTop)));
    json out = status(t.status);
    json list = json::array();
    for (const auto& e : t.value) list.push_back(entry(e));
    out["entries"] = std::move(list);
    return out;
}

json ServiceProtocol::playerRank(uint64_t, const Session& s, const json& r) {
    auto board = keyField(r, "leaderboardId");
    if (!board) return kInvalid;
    if (!core_.leaderboards().definition(*board).ok()) return status(Status::NotFound);
    auto e = core_.leaderboards().playerEntry(*board, s.accountId);
    if (e.status == Status::NotFound) return ok();  // no "entry": the player has no score there
    json out = status(e.status);
    if (e.ok()) out["entry"] = entry(e.value);
    return out;
}

json ServiceProtocol::getInt(uint64_t, const Session&, const json& r) {
    auto key = keyField(r, "key");
    if (!key) return kInvalid;
    auto v = core_.settings().get(*key);
    json out = status(v.status);
    if (v.ok()) out["value"] = v.value;
    return out;
}

// --- Rooms -----------------------------------------------------------------------------------------------

json ServiceProtocol::players(uint64_t c, const Session&, const json&) {
    json out = ok();
    json list = json::array();
    for (const auto& p : rooms_.players(c)) list.push_back({{"playerId", p.accountId}, {"displayName", p.name}});
    out["players"] = std::move(list);
    return out;
}

json ServiceProtocol::quickMatch(uint64_t c, const Session&, const json&) { return status(rooms_.quickMatch(c)); }

json ServiceProtocol::invite(uint64_t c, const Session&, const json& r) {
    auto id = text(r, "playerId", 64);
    if (!id) return kInvalid;
    return status(rooms_.invite(c, *id));
}

json ServiceProtocol::accept(uint64_t c, const Session&, const json& r) {
    auto id = text(r, "invitationId", 64);
    if (!id) return kInvalid;
    return status(rooms_.accept(c, *id));
}

json ServiceProtocol::decline(uint64_t c, const Session&, const json& r) {
    auto id = text(r, "invitationId", 64);
    if (!id) return kInvalid;
    return status(rooms_.decline(c, *id));
}

json ServiceProtocol::invitations(uint64_t c, const Session&, const json&) {
    json out = ok();
    out["invitations"] = rooms_.invitations(c);
    return out;
}

json ServiceProtocol::leave(uint64_t c, const Session&, const json&) { return status(rooms_.leave(c)); }

json ServiceProtocol::send(uint64_t c, const Session&, const json& r) {
    auto data = bytes(r, "data", RoomService::kMaxMessageBytes);
    auto reliable = r.find("reliable");
    if (!data || reliable == r.end() || !reliable->is_boolean()) return kInvalid;
    return status(rooms_.send(c, reliable->get<bool>(), *data));
}

}  // namespace qv::services
