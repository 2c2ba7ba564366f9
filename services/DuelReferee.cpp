#include "services/DuelReferee.h"

#include <algorithm>
#include <set>

#include "game/rules/OnlineDuel.h"
#include "services/GuessCheck.h"
#include "services/SecureRandom.h"

namespace qv::services {

using nlohmann::json;

namespace {

uint64_t seed() {
    uint64_t v = 0;
    SecureRandom::fill(reinterpret_cast<uint8_t*>(&v), sizeof v);
    return v;
}

}  // namespace

DuelReferee::DuelReferee(Push push, Store store, Clock clock, Settings settings)
    : push_(std::move(push)), store_(std::move(store)), clock_(std::move(clock)), settings_(std::move(settings)), random_(seed()) {}

bool DuelReferee::wellFormed(std::string_view s) {
    return s.size() == size_t(OnlineDuel::kDigits) && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

json DuelReferee::fail(Status s) { return {{"status", toString(s)}}; }

DuelReferee::MatchPtr DuelReferee::of(uint64_t connection, int& side) const {
    auto it = byConnection_.find(connection);
    if (it == byConnection_.end()) return nullptr;
    side = it->second->sides[0].connection == connection ? 0 : 1;
    return it->second;
}

bool DuelReferee::anyoneAway(const Match& m) const { return m.sides[0].connection == 0 || m.sides[1].connection == 0; }

void DuelReferee::pushBoth(const Match& m, const json& event) {
    for (const Side& s : m.sides)
        if (s.connection) push_(s.connection, event);
}

json DuelReferee::number(const RoomService::Pairing& room, std::string_view digits) {
    if (!wellFormed(digits)) return fail(Status::Invalid);
    std::lock_guard lock(mutex_);
    if (byAccount_.count(room.self.player.accountId)) return fail(Status::Invalid);  // a duel of its own is running
    MatchPtr& m = byRoom_[room.room];
    if (!m) {
        m = std::make_shared<Match>();
        m->room = room.room;
        // The greater participant id moves first, as the peer duel decides it.
        const bool selfFirst = room.self.participantId > room.peer.participantId;
        const RoomService::Seat& a = selfFirst ? room.self : room.peer;
        const RoomService::Seat& b = selfFirst ? room.peer : room.self;
        for (int k = 0; k < 2; ++k) {
            const RoomService::Seat& seat = k == 0 ? a : b;
            Side& side = m->sides[size_t(k)];
            side.connection = seat.connection;
            side.player = seat.player;
            side.participantId = seat.participantId;
        }
        byConnection_[a.connection] = m;
        byConnection_[b.connection] = m;
    }
    Side& self = m->sides[m->sides[0].connection == room.self.connection ? 0 : 1];
    if (!self.number.empty()) return fail(Status::Invalid);
    self.number = std::string(digits);
    if (m->sides[0].number.empty() || m->sides[1].number.empty()) return {{"status", "Ok"}};

    const MatchPtr match = m;
    byRoom_.erase(room.room);
    const auto id = SecureRandom::hex(8);
    if (!id) {
        forget(match);
        return fail(Status::StorageError);
    }
    const int64_t now = clock_();
    match->started = true;
    match->turnEnds = now + settings_.turnMs;
    MatchRecord& r = match->record;
    r.id = *id;
    r.node = settings_.node;
    r.players = {match->sides[0].player.accountId, match->sides[1].player.accountId};
    r.numbers = {match->sides[0].number, match->sides[1].number};
    r.startedMs = now;
    for (const Side& s : match->sides) byAccount_[s.player.accountId] = match;
    store_(r, false, {});
    pushBoth(*match, {{"event", "duelStarted"},
                      {"matchId", r.id},
                      {"digits", OnlineDuel::kDigits},
                      {"turn", match->sides[0].participantId},
                      {"turnMs", settings_.turnMs}});
    return {{"status", "Ok"}};
}

json DuelReferee::guess(uint64_t connection, std::string_view digits) {
    std::lock_guard lock(mutex_);
    int i = 0;
    MatchPtr m = of(connection, i);
    if (!m) return fail(Status::NotFound);
    if (!m->started) return fail(Status::Invalid);
    if (m->turn != i || anyoneAway(*m)) return fail(Status::NotYourTurn);
    if (!wellFormed(digits)) return fail(Status::Invalid);
    const auto counts = GuessCheck::counts(digits, m->sides[1 - i].number);
    if (!counts) return fail(Status::Invalid);
    const int64_t now = clock_();
    const auto [correct, misplaced] = *counts;
    m->record.guesses.push_back(
        {{"by", i}, {"guess", digits}, {"correct", correct}, {"misplaced", misplaced}, {"ms", now - m->record.startedMs}});
    json event = {{"event", "duelGuess"}, {"by", m->sides[i].participantId}, {"guess", digits}, {"correct", correct}, {"misplaced", misplaced}};
    const bool solved = correct == OnlineDuel::kDigits;
    if (!solved) {
        m->turn = 1 - i;
        m->turnEnds = now + settings_.turnMs;
        event["turn"] = m->sides[m->turn].participantId;
        event["turnMs"] = settings_.turnMs;
    }
    pushBoth(*m, event);
    if (solved) end(m, i, "solved");
    return {{"status", "Ok"}, {"correct", correct}, {"misplaced", misplaced}};
}

json DuelReferee::ability(uint64_t connection, int ability, const json& found) {
    std::lock_guard lock(mutex_);
    int i = 0;
    MatchPtr m = of(connection, i);
    if (!m) return fail(Status::NotFound);
    if (!m->started || ability < 0 || ability >= AbilityCount) return fail(Status::Invalid);
    if (m->turn != i || anyoneAway(*m)) return fail(Status::NotYourTurn);
    const std::string& other = m->sides[1 - i].number;
    const int len = static_cast<int>(other.size());
    std::set<int> known;  // positions the player has found already: never drawn
    if (found.is_array())
        for (const auto& f : found)
            if (f.is_number_integer() && f.get<int>() >= 0 && f.get<int>() < len) known.insert(f.get<int>());
    std::vector<int> open;
    for (int k = 0; k < len; ++k)
        if (!known.count(k)) open.push_back(k);
    auto draw = [&] {
        const size_t k = std::uniform_int_distribution<size_t>(0, open.size() - 1)(random_);
        const int pos = open[k];
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(k));
        return pos;
    };
    json answer = {{"status", "Ok"}};
    if (ability == Reveal || ability == Scout || ability == Link) {
        if (m->sides[i].used[size_t(ability)]) return fail(Status::Invalid);
        if ((ability == Reveal && open.empty()) || (ability == Link && open.size() < 2)) return fail(Status::Invalid);
        m->sides[i].used[size_t(ability)] = true;
    }
    if (ability == Reveal) {
        const int pos = draw();
        answer["position"] = pos;
        answer["digit"] = other[size_t(pos)] - '0';
    } else if (ability == Scout) {
        std::set<int> digits;
        for (char c : other) digits.insert(c - '0');
        answer["digits"] = digits;
    } else if (ability == Link) {
        const int a = draw(), b = draw();
        answer["index1"] = a;
        answer["index2"] = b;
        answer["difference"] = (other[size_t(a)] - '0') - (other[size_t(b)] - '0');
    }
    if (const Side& peer = m->sides[1 - i]; peer.connection)
        push_(peer.connection, {{"event", "duelAbility"}, {"by", m->sides[i].participantId}, {"ability", ability}});
    return answer;
}

json DuelReferee::resume(uint64_t connection, const std::string& accountId) {
    std::lock_guard lock(mutex_);
    auto it = byAccount_.find(accountId);
    if (it == byAccount_.end()) return fail(Status::NotFound);
    MatchPtr m = it->second;
    const int i = m->sides[0].player.accountId == accountId ? 0 : 1;
    Side& self = m->sides[size_t(i)];
    const Side& peer = m->sides[size_t(1 - i)];
    const int64_t now = clock_();
    const bool wasAway = self.connection == 0;
    if (self.connection) byConnection_.erase(self.connection);  // another device of the account takes over
    self.connection = connection;
    self.awayUntil = 0;
    byConnection_[connection] = m;
    if (wasAway && !anyoneAway(*m)) m->turnEnds = now + m->pausedLeft;
    if (wasAway && peer.connection) push_(peer.connection, {{"event", "duelOpponentBack"}, {"participantId", self.participantId}});
    json guesses = json::array();
    for (const auto& g : m->record.guesses) {
        json e = g;
        e["by"] = m->sides[g["by"].get<size_t>()].participantId;
        guesses.push_back(std::move(e));
    }
    json answer = {{"status", "Ok"},
                   {"matchId", m->record.id},
                   {"self", self.participantId},
                   {"opponent", {{"participantId", peer.participantId}, {"displayName", peer.player.name}, {"playerId", peer.player.accountId}}},
                   {"digits", OnlineDuel::kDigits},
                   {"number", self.number},
                   {"turn", m->sides[size_t(m->turn)].participantId},
                   {"guesses", std::move(guesses)}};
    if (anyoneAway(*m)) {
        answer["turnMs"] = m->pausedLeft;
        answer["opponentAwayMs"] = std::max<int64_t>(0, peer.awayUntil - now);
    } else {
        answer["turnMs"] = std::max<int64_t>(0, m->turnEnds - now);
    }
    return answer;
}

bool DuelReferee::concede(uint64_t connection) {
    std::lock_guard lock(mutex_);
    int i = 0;
    MatchPtr m = of(connection, i);
    if (!m) return false;
    if (!m->started) {
        forget(m);
        return false;
    }
    end(m, 1 - i, "conceded");
    return true;
}

void DuelReferee::dropped(uint64_t connection) {
    std::lock_guard lock(mutex_);
    int i = 0;
    MatchPtr m = of(connection, i);
    if (!m) return;
    if (!m->started) return forget(m);  // the room goes with it; nothing was played
    const int64_t now = clock_();
    if (!anyoneAway(*m)) m->pausedLeft = std::max<int64_t>(0, m->turnEnds - now);
    byConnection_.erase(connection);
    Side& self = m->sides[size_t(i)];
    self.connection = 0;
    self.awayUntil = now + settings_.graceMs;
    if (const Side& peer = m->sides[size_t(1 - i)]; peer.connection)
        push_(peer.connection, {{"event", "duelOpponentAway"}, {"participantId", self.participantId}, {"graceMs", settings_.graceMs}});
}

void DuelReferee::tick() {
    std::lock_guard lock(mutex_);
    const int64_t now = clock_();
    std::vector<MatchPtr> due;  // each match once: under its first player's account
    for (const auto& [account, m] : byAccount_)
        if (account == m->sides[0].player.accountId) due.push_back(m);
    for (const MatchPtr& m : due) {
        if (m->ended) continue;
        const bool out0 = m->sides[0].connection == 0 && now >= m->sides[0].awayUntil;
        const bool out1 = m->sides[1].connection == 0 && now >= m->sides[1].awayUntil;
        if (out0 || out1) {
            end(m, out0 && out1 ? -1 : out0 ? 1 : 0, "forfeit");
            continue;
        }
        if (anyoneAway(*m) || now < m->turnEnds) continue;
        const int was = m->turn;
        m->record.guesses.push_back({{"by", was}, {"timedOut", true}, {"ms", now - m->record.startedMs}});
        m->turn = 1 - was;
        m->turnEnds = now + settings_.turnMs;
        pushBoth(*m, {{"event", "duelTurn"},
                      {"turn", m->sides[size_t(m->turn)].participantId},
                      {"timedOut", m->sides[size_t(was)].participantId},
                      {"turnMs", settings_.turnMs}});
    }
}

size_t DuelReferee::running() const {
    std::lock_guard lock(mutex_);
    return byAccount_.size() / 2;
}

void DuelReferee::end(const MatchPtr& m, int winner, const std::string& reason) {
    m->ended = true;
    MatchRecord& r = m->record;
    r.endedMs = clock_();
    r.outcome = winner < 0 ? "draw" : "won";
    r.winner = winner < 0 ? "" : m->sides[size_t(winner)].player.accountId;
    r.reason = reason;
    json numbers = json::object();
    for (const Side& s : m->sides) numbers[s.participantId] = s.number;
    std::vector<Ending> endings;
    for (int k = 0; k < 2; ++k) {
        const Side& s = m->sides[size_t(k)];
        if (!s.connection) continue;
        endings.push_back({s.connection, k,
                           {{"event", "duelEnded"},
                            {"matchId", r.id},
                            {"result", winner < 0 ? "draw" : winner == k ? "won" : "lost"},
                            {"reason", reason},
                            {"winner", winner < 0 ? json(nullptr) : json(m->sides[size_t(winner)].participantId)},
                            {"numbers", numbers}}});
    }
    store_(r, true, std::move(endings));
    forget(m);
}

void DuelReferee::forget(const MatchPtr& m) {
    const MatchPtr keep = m;  // `m` may be a reference into one of the maps below
    for (const Side& s : keep->sides) {
        if (s.connection) {
            auto it = byConnection_.find(s.connection);
            if (it != byConnection_.end() && it->second == keep) byConnection_.erase(it);
        }
        auto a = byAccount_.find(s.player.accountId);
        if (a != byAccount_.end() && a->second == keep) byAccount_.erase(a);
    }
    auto r = byRoom_.find(keep->room);
    if (r != byRoom_.end() && r->second == keep) byRoom_.erase(r);
}

}  // namespace qv::services
