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

DuelReferee::MatchPtr DuelReferee::of(uint64_t connection) const {
    auto it = byConnection_.find(connection);
    return it == byConnection_.end() ? nullptr : it->second;
}

int DuelReferee::sideOf(const Match& m, uint64_t connection) {
    if (m.ended) return -1;
    return m.sides[0].connection == connection ? 0 : m.sides[1].connection == connection ? 1 : -1;
}

bool DuelReferee::anyoneAway(const Match& m) const { return m.sides[0].connection == 0 || m.sides[1].connection == 0; }

void DuelReferee::pushBoth(const Match& m, const json& event) {
    for (const Side& s : m.sides)
        if (s.connection) push_(s.connection, event);
}

json DuelReferee::number(const RoomService::Pairing& room, std::string_view digits) {
    if (!wellFormed(digits)) return fail(Status::Invalid);
    std::unique_lock maps(maps_);
    if (byAccount_.count(room.self.player.accountId)) return fail(Status::Invalid);  // a duel of its own is running
    MatchPtr& m = byRoom_[room.room];
    if (!m || m->ended) {  // an ended one is on its way out of the maps
        m = std::make_shared<Match>();
        m->room = room.room;
        m->random.seed(random_());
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
    const MatchPtr match = m;  // outlives the lock below, also once it has left the maps
    std::lock_guard lock(match->mutex);
    Side& self = match->sides[match->sides[0].connection == room.self.connection ? 0 : 1];
    if (!self.number.empty()) return fail(Status::Invalid);
    self.number = std::string(digits);
    if (match->sides[0].number.empty() || match->sides[1].number.empty()) return {{"status", "Ok"}};

    byRoom_.erase(room.room);
    const auto id = SecureRandom::hex(8);
    if (!id) {
        match->ended = true;
        forgetLocked(match);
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
    MatchPtr m;
    {
        std::shared_lock maps(maps_);
        m = of(connection);
    }
    if (!m) return fail(Status::NotFound);
    std::unique_lock lock(m->mutex);
    const int i = sideOf(*m, connection);
    if (i < 0) return fail(Status::NotFound);
    if (!m->started) return fail(Status::Invalid);
    const int64_t now = clock_();
    timeOuts(*m, now);
    if (m->turn != i || anyoneAway(*m)) return fail(Status::NotYourTurn);
    if (!wellFormed(digits)) return fail(Status::Invalid);
    const auto counts = GuessCheck::counts(digits, m->sides[1 - i].number);
    if (!counts) return fail(Status::Invalid);
    const auto [correct, misplaced] = *counts;
    m->record.guesses.push_back(
        {{"by", i}, {"guess", digits}, {"correct", correct}, {"misplaced", misplaced}, {"ms", now - m->record.startedMs}});
    json event = {{"event", "duelGuess"}, {"by", m->sides[i].participantId}, {"guess", digits}, {"correct", correct}, {"misplaced", misplaced}};
    const bool solved = correct == OnlineDuel::kDigits;
    if (!solved) {
        // Under the player's own Freeze the turn stays and its clock stands; a Stall keeps the turn once,
        // with a whole turn's time; otherwise the turn passes.
        Side& self = m->sides[size_t(i)];
        if (!frozen(*m, now)) {
            if (!self.stalled) m->turn = 1 - i;
            self.stalled = false;
            m->turnEnds = now + settings_.turnMs;
        }
        event["turn"] = m->sides[size_t(m->turn)].participantId;
        event["turnMs"] = m->turnEnds - now;
    }
    pushBoth(*m, event);
    if (solved) {
        end(*m, i, "solved");
        lock.unlock();
        forget(m);
    }
    return {{"status", "Ok"}, {"correct", correct}, {"misplaced", misplaced}};
}

json DuelReferee::ability(uint64_t connection, int ability, const json& found) {
    MatchPtr m;
    {
        std::shared_lock maps(maps_);
        m = of(connection);
    }
    if (!m) return fail(Status::NotFound);
    std::lock_guard lock(m->mutex);
    const int i = sideOf(*m, connection);
    if (i < 0) return fail(Status::NotFound);
    if (!m->started || ability < 0 || ability >= AbilityCount) return fail(Status::Invalid);
    const int64_t now = clock_();
    timeOuts(*m, now);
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
        const size_t k = std::uniform_int_distribution<size_t>(0, open.size() - 1)(m->random);
        const int pos = open[k];
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(k));
        return pos;
    };
    json answer = {{"status", "Ok"}};
    Side& self = m->sides[size_t(i)];
    if (self.used[size_t(ability)]) return fail(Status::Invalid);
    if ((ability == Reveal && open.empty()) || (ability == Link && open.size() < 2)) return fail(Status::Invalid);
    self.used[size_t(ability)] = true;
    json told = {{"event", "duelAbility"}, {"by", self.participantId}, {"ability", ability}};
    if (ability == Freeze) {
        m->frozenUntil = now + settings_.freezeMs;
        m->turnEnds += settings_.freezeMs;  // the clock stands meanwhile and then runs on from where it stood
        answer["frozenMs"] = settings_.freezeMs;
        answer["turnMs"] = m->turnEnds - now;
        told["frozenMs"] = settings_.freezeMs;
    } else if (ability == Stall) {
        self.stalled = true;
    } else if (ability == Reveal) {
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
    // A Stall is the player's own business, as in the game, where it is never sent.
    if (const Side& peer = m->sides[size_t(1 - i)]; peer.connection && ability != Stall) push_(peer.connection, told);
    return answer;
}

json DuelReferee::resume(uint64_t connection, const std::string& accountId) {
    std::unique_lock maps(maps_);
    auto it = byAccount_.find(accountId);
    if (it == byAccount_.end()) return fail(Status::NotFound);
    MatchPtr m = it->second;
    std::lock_guard lock(m->mutex);
    if (m->ended) return fail(Status::NotFound);
    const int i = m->sides[0].player.accountId == accountId ? 0 : 1;
    Side& self = m->sides[size_t(i)];
    const Side& peer = m->sides[size_t(1 - i)];
    const int64_t now = clock_();
    const bool wasAway = self.connection == 0;
    if (self.connection) byConnection_.erase(self.connection);  // another device of the account takes over
    self.connection = connection;
    self.awayUntil = 0;
    byConnection_[connection] = m;
    if (wasAway && !anyoneAway(*m)) {
        m->turnEnds = now + m->pausedLeft;
        if (m->frozenLeft > 0) m->frozenUntil = now + m->frozenLeft;
        m->frozenLeft = 0;
    }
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
        if (m->frozenLeft > 0) answer["frozenMs"] = m->frozenLeft;
    } else {
        answer["turnMs"] = std::max<int64_t>(0, m->turnEnds - now);
        if (frozen(*m, now)) answer["frozenMs"] = m->frozenUntil - now;
    }
    return answer;
}

bool DuelReferee::concede(uint64_t connection) {
    MatchPtr m;
    {
        std::shared_lock maps(maps_);
        m = of(connection);
    }
    if (!m) return false;
    bool ended = false;
    {
        std::lock_guard lock(m->mutex);
        const int i = sideOf(*m, connection);
        if (i < 0) return false;
        if (m->started) {
            end(*m, 1 - i, "conceded");
            ended = true;
        } else {
            m->ended = true;  // nothing was played: it just goes
        }
    }
    forget(m);
    return ended;
}

void DuelReferee::dropped(uint64_t connection) {
    std::unique_lock maps(maps_);
    MatchPtr m = of(connection);
    if (!m) return;
    std::unique_lock lock(m->mutex);
    const int i = sideOf(*m, connection);
    if (i < 0) return;
    if (!m->started) {  // the room goes with it; nothing was played
        m->ended = true;
        lock.unlock();
        return forgetLocked(m);
    }
    const int64_t now = clock_();
    if (!anyoneAway(*m)) {
        m->pausedLeft = std::max<int64_t>(0, m->turnEnds - now);
        m->frozenLeft = std::max<int64_t>(0, m->frozenUntil - now);
        m->frozenUntil = 0;
    }
    byConnection_.erase(connection);
    Side& self = m->sides[size_t(i)];
    self.connection = 0;
    self.awayUntil = now + settings_.graceMs;
    if (const Side& peer = m->sides[size_t(1 - i)]; peer.connection)
        push_(peer.connection, {{"event", "duelOpponentAway"}, {"participantId", self.participantId}, {"graceMs", settings_.graceMs}});
}

void DuelReferee::tick() {
    std::vector<MatchPtr> due;  // each match once: under its first player's account
    {
        std::shared_lock maps(maps_);
        due.reserve(byAccount_.size() / 2);
        for (const auto& [account, m] : byAccount_)
            if (account == m->sides[0].player.accountId) due.push_back(m);
    }
    const int64_t now = clock_();
    for (const MatchPtr& m : due) {
        {
            std::lock_guard lock(m->mutex);
            if (m->ended) continue;
            const bool out0 = m->sides[0].connection == 0 && now >= m->sides[0].awayUntil;
            const bool out1 = m->sides[1].connection == 0 && now >= m->sides[1].awayUntil;
            if (!out0 && !out1) {
                timeOuts(*m, now);
                continue;
            }
            end(*m, out0 && out1 ? -1 : out0 ? 1 : 0, "forfeit");
        }
        forget(m);
    }
}

// Each turn that ran out passes at its own deadline, whenever the sweep gets to it, and a request looks
// first: a guess never lands in a turn that is over, nor misses one that has come.
void DuelReferee::timeOuts(Match& m, int64_t now) {
    if (!m.started || m.ended || anyoneAway(m)) return;
    while (now >= m.turnEnds) {
        const int was = m.turn;
        m.sides[size_t(was)].stalled = false;  // the Stall was for the turn that ran out
        m.record.guesses.push_back({{"by", was}, {"timedOut", true}, {"ms", m.turnEnds - m.record.startedMs}});
        m.turn = 1 - was;
        m.turnEnds += settings_.turnMs;
        pushBoth(m, {{"event", "duelTurn"},
                     {"turn", m.sides[size_t(m.turn)].participantId},
                     {"timedOut", m.sides[size_t(was)].participantId},
                     {"turnMs", m.turnEnds - now}});
    }
}

size_t DuelReferee::running() const {
    std::shared_lock maps(maps_);
    return byAccount_.size() / 2;
}

void DuelReferee::end(Match& m, int winner, const std::string& reason) {
    m.ended = true;
    MatchRecord& r = m.record;
    r.endedMs = clock_();
    r.outcome = winner < 0 ? "draw" : "won";
    r.winner = winner < 0 ? "" : m.sides[size_t(winner)].player.accountId;
    r.reason = reason;
    json numbers = json::object();
    for (const Side& s : m.sides) numbers[s.participantId] = s.number;
    std::vector<Ending> endings;
    for (int k = 0; k < 2; ++k) {
        const Side& s = m.sides[size_t(k)];
        if (!s.connection) continue;
        endings.push_back({s.connection, k,
                           {{"event", "duelEnded"},
                            {"matchId", r.id},
                            {"result", winner < 0 ? "draw" : winner == k ? "won" : "lost"},
                            {"reason", reason},
                            {"winner", winner < 0 ? json(nullptr) : json(m.sides[size_t(winner)].participantId)},
                            {"numbers", numbers}}});
    }
    store_(r, true, std::move(endings));
}

void DuelReferee::forget(const MatchPtr& m) {
    std::unique_lock maps(maps_);
    forgetLocked(m);
}

// Once the match ended: nothing changes its sides any more.
void DuelReferee::forgetLocked(const MatchPtr& m) {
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
