#include "services/ServiceProtocol.h"

#include <cmath>
#include <condition_variable>
#include <limits>
#include <optional>

#include "engine/Debug.h"
#include "game/rules/OnlineDuel.h"
#include "services/Base64.h"
#include "services/Database.h"
#include "services/SecureRandom.h"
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

// The id is echoed when it is a plain number or a short text; anything else is answered without one.
json withId(json answer, const json& r) {
    if (r.is_object()) {
        auto id = r.find("id");
        if (id != r.end() && (id->is_number_integer() || (id->is_string() && id->get_ref<const std::string&>().size() <= 64)))
            answer["id"] = *id;
    }
    return answer;
}

bool isOk(const json& answer) {
    auto s = answer.find("status");
    return s != answer.end() && s->is_string() && s->get_ref<const std::string&>() == "Ok";
}

// How long an ended session's hash is remembered against late resumes.
constexpr int64_t kEndedMemoryMs = 5 * 60 * 1000;

}  // namespace


ServiceProtocol::ServiceProtocol(ServiceCore& core, RoomService::Push push)
    : inline_(std::make_unique<InlineStorage>(core)),
      storage_(*inline_),
      rooms_(push),
      referee_(makeReferee(push)),
      limiter_(storage_.options().clock) {
    rooms_.setClock(storage_.options().clock);
}

ServiceProtocol::ServiceProtocol(ServiceStorage& storage, RoomService::Push push)
    : storage_(storage), rooms_(push), referee_(makeReferee(push)), limiter_(storage_.options().clock) {
    rooms_.setClock(storage_.options().clock);
}

std::unique_ptr<DuelReferee> ServiceProtocol::makeReferee(RoomService::Push push) {
    DuelReferee::Settings settings;
    settings.turnMs = int64_t(OnlineDuel::kTurnSeconds) * 1000;
    settings.graceMs = storage_.options().limits.duelGraceSeconds * 1000;
    // Written in the order the referee hands them in (unkeyed writes keep their order), so a match's end
    // never overtakes its start.
    // A decided match is rated in the same transaction that stores its end, and its players hear the end
    // once that committed, with their new ratings (without them when it did not).
    auto store = [this, push](const MatchRecord& m, bool finished, std::vector<DuelReferee::Ending> endings) {
        StorageWorkName name(finished ? "duelEnded" : "duelStarted");
        if (!finished) {
            MatchRecord row = m;
            if (cluster_) row.node = cluster_->nodeKey();  // where the other nodes find the duel
            storage_.write([row = std::move(row)](ServiceCore& core) { core.matches().start(row); }, [](bool) {});
            return;
        }
        auto rated = std::make_shared<Result<std::array<RatingStore::Change, 2>>>(
            Result<std::array<RatingStore::Change, 2>>::fail(Status::StorageError));
        storage_.write(
            [m, rated](ServiceCore& core) {
                if (core.matches().finish(m) == Status::Ok) *rated = core.ratings().rate(m);
            },
            [this, push, rated, endings = std::move(endings)](bool committed) mutable {
                if (committed && rated->ok())
                    for (const RatingStore::Change& c : rated->value) rooms_.rated(c.accountId, c.shown());
                for (DuelReferee::Ending& e : endings) {
                    if (committed && rated->ok()) {
                        const RatingStore::Change& c = rated->value[size_t(e.side)];
                        e.event["rating"] = c.shown();
                        e.event["ratingChange"] = c.shownChange();
                    }
                    push(e.connection, e.event);
                }
            });
    };
    return std::make_unique<DuelReferee>(std::move(push), std::move(store), storage_.options().clock, settings);
}

void ServiceProtocol::voidUnfinishedDuels() {
    const int64_t now = storage_.options().clock();
    storage_.write([now](ServiceCore& core) { core.matches().voidRunning("", now); }, [](bool) {});
    storage_.flush();
}

// Work still queued refers to this object.
ServiceProtocol::~ServiceProtocol() { storage_.flush(); }

void ServiceProtocol::setPost(Post post) { post_ = std::move(post); }
void ServiceProtocol::setDisconnect(Disconnect disconnect) { disconnect_ = std::move(disconnect); }

const std::map<std::string, ServiceProtocol::Op>& ServiceProtocol::ops() {
    using P = ServiceProtocol;
    constexpr Kind I = Kind::Immediate, R = Kind::Room, S = Kind::Storage, C = Kind::SessionChange;
    static const std::map<std::string, Op> o = [] {
        std::map<std::string, Op> m = {
            {"ping", {I, false, &P::ping}},
            {"signUp", {C, false, &P::signUp, Limit::SignUp}},
            {"signIn", {C, false, &P::signIn, Limit::SignIn}},
            {"resume", {C, false, &P::resume, Limit::SignIn}},
            {"signOut", {C, true, &P::signOut}},
            {"getInt", {S, false, &P::getInt}},  // remote settings are the same for everybody
            {"avatar", {S, true, &P::avatar}},
            {"openSave", {S, true, &P::openSave, Limit::Save}},
            {"commitSave", {S, true, &P::commitSave, Limit::Save}},
            {"resolveSave", {S, true, &P::resolveSave, Limit::Save}},
            {"unlock", {S, true, &P::unlock}},
            {"increment", {S, true, &P::increment}},
            {"achievements", {S, true, &P::achievements}},
            {"boards", {S, true, &P::boards}},
            {"submitScore", {S, true, &P::submitScore, Limit::Score}},
            {"topScores", {S, true, &P::topScores}},
            {"playerRank", {S, true, &P::playerRank}},
            {"players", {R, true, &P::players}},
            {"quickMatch", {R, true, &P::quickMatch}},
            {"invite", {R, true, &P::invite, Limit::Invite}},
            {"accept", {R, true, &P::accept}},
            {"decline", {R, true, &P::decline}},
            {"invitations", {R, true, &P::invitations}},
            {"leave", {R, true, &P::leave}},
            {"send", {R, true, &P::send}},
            {"dailyStart", {S, true, &P::dailyStart}},
            {"dailyGuess", {S, true, &P::dailyGuess}},
            {"dailyConcede", {S, true, &P::dailyConcede}},
            {"duelNumber", {R, true, &P::duelNumber}},
            {"duelGuess", {R, true, &P::duelGuess}},
            {"duelAbility", {R, true, &P::duelAbility}},
            {"duelResume", {R, true, &P::duelResume}},
        };
        for (auto& [name, op] : m) op.name = name.c_str();  // the map's nodes stay put when it moves
        return m;
    }();
    return o;
}

bool ServiceProtocol::queued(const Op* op) const {
    if (!op) return false;
    if (op->kind == Kind::Storage || op->kind == Kind::SessionChange) return true;
    return cluster_ && op->kind == Kind::Room && op->handler != &ServiceProtocol::send;
}

const ServiceProtocol::Op* ServiceProtocol::find(const json& r) {
    auto op = r.is_object() ? text(r, "op", 32) : std::nullopt;
    if (!op) return nullptr;
    auto it = ops().find(*op);
    return it == ops().end() ? nullptr : &it->second;
}

void ServiceProtocol::opened(uint64_t c, std::string address) {
    Shard& sh = shard(c);
    std::lock_guard lock(sh.mutex);
    sh.conns[c].address = std::move(address);
}

json ServiceProtocol::handle(uint64_t c, const json& r) {
    struct Wait {
        std::mutex m;
        std::condition_variable cv;
        std::optional<json> answer;
    };
    auto w = std::make_shared<Wait>();
    handle(c, r, [w](json a) {
        std::lock_guard lock(w->m);
        w->answer = std::move(a);
        w->cv.notify_all();
    });
    std::unique_lock lock(w->m);
    w->cv.wait(lock, [&] { return w->answer.has_value(); });
    return std::move(*w->answer);
}

void ServiceProtocol::handle(uint64_t c, const json& r, Reply reply) {
    const Op* op = find(r);
    const bool storage = queued(op);
    View view;
    {
        Shard& sh = shard(c);
        std::lock_guard lock(sh.mutex);
        Conn& k = sh.conns[c];
        if (!k.backlog.empty() || (k.busy && (storage || k.changing))) {
            k.backlog.push_back({r, std::move(reply)});
            return;
        }
        if (storage) {
            k.busy = true;
            k.changing = op->kind == Kind::SessionChange;
        }
        view.session = k.session;
        if (op && op->limit != Limit::None) view.address = k.address;
    }
    run(c, op, std::move(view), r, std::move(reply));
}

void ServiceProtocol::run(uint64_t c, const Op* op, View view, const json& r, Reply reply) {
    if (!op) {
        const bool named = r.is_object() && text(r, "op", 32).has_value();
        reply(withId(named ? json{{"status", "Unknown"}} : kInvalid, r));
        return;
    }
    const bool storage = queued(op);
    const StorageWorkName work(op->name);  // what this request hands the storage is counted under its op
    // Lines logged for this request (here and on the storage threads) name it: connection and request id.
    const auto requestId = Debug::json() ? r.find("id") : r.end();
    const Debug::RequestScope named(requestId == r.end() ? std::string() : std::to_string(c) + "/" + requestId->dump());
    if (view.session && storage_.options().clock() >= view.session->expiresMs) {
        signedOut(c);  // the session ran out while the connection was open
        view.session.reset();
    }
    Plan plan;
    if (op->needsSession && !view.session) plan.answer = {{"status", kNotSignedIn}};
    else if (!allowed(*op, view)) plan.answer = status(Status::RateLimited);
    else {
        static const Session kNone;
        plan = (this->*(op->handler))(c, view.session ? *view.session : kNone, r);
    }

    if (plan.kind == Plan::Kind::Answer) {  // room requests and refusals: here and now, on this thread
        json answer = withId(std::move(plan.answer), r);
        if (plan.after && isOk(answer)) plan.after(c, answer);
        reply(std::move(answer));
        if (storage) finish(c);
        return;
    }
    // Only the id goes along, not the request (a save's data may be a megabyte).
    auto shared = std::make_shared<Plan>(std::move(plan));
    json id = withId(json::object(), r);
    if (shared->kind == Plan::Kind::Async) {  // a room request of a node of several
        shared->start([this, c, shared, id = std::move(id), reply = std::move(reply)](json answer) mutable {
            complete(c, shared, std::move(answer), std::move(id), std::move(reply));
        });
        return;
    }
    if (shared->kind == Plan::Kind::Read) {
        storage_.read([this, c, shared, id = std::move(id), reply = std::move(reply)](ServiceCore& core) mutable {
            json answer;
            try {
                answer = shared->job(core);
            } catch (const std::exception&) {
                // answered StorageError below; the connection must not wait for an answer that never comes
            }
            complete(c, shared, std::move(answer), std::move(id), std::move(reply));
        });
        return;
    }
    auto result = std::make_shared<json>();
    auto job = [shared, result](ServiceCore& core) {
        if (shared->gate) {
            Transaction kept(core.database());
            auto refused = kept.ok() ? shared->gate(core) : std::optional<json>(status(Status::StorageError));
            if (!kept.commit() && !refused) refused = status(Status::StorageError);
            if (refused) {
                *result = std::move(*refused);
                return;
            }
        }
        struct Tally {  // after the request's own writes are kept or taken back
            Plan& plan;
            ServiceCore& core;
            ~Tally() {
                if (!plan.tally) return;
                Transaction kept(core.database());
                plan.tally(core);
                kept.commit();
            }
        } tally{*shared, core};
        // All of a request or none of it: a sign-up that fails at its session leaves no account.
        Transaction whole(core.database());
        if (!whole.ok()) {
            *result = status(Status::StorageError);
            return;
        }
        try {
            *result = shared->job(core);
        } catch (const std::exception&) {
            *result = nullptr;  // answered StorageError
        }
        const std::string st = result->is_object() ? result->value("status", "") : "";
        // Anything else is a refusal or a failure: `whole` takes the request's writes back.
        if ((st == "Ok" || st == "Conflict") && !whole.commit()) *result = status(Status::StorageError);
    };
    auto done = [this, c, shared, result, id = std::move(id), reply = std::move(reply)](bool committed) mutable {
        json answer = committed ? std::move(*result) : status(Status::StorageError);
        if (shared->fallback && answer.is_object() && answer.value("status", "") == toString(Status::StorageError)) {
            storage_.read([this, c, shared, id = std::move(id), reply = std::move(reply)](ServiceCore& core) mutable {
                json instead;
                try {
                    // Only where the database takes no writes: any other failure stays one.
                    instead = core.database().writesRefused() ? shared->fallback(core) : status(Status::StorageError);
                } catch (const std::exception&) {
                    // answered StorageError
                }
                complete(c, shared, std::move(instead), std::move(id), std::move(reply));
            });
            return;
        }
        complete(c, shared, std::move(answer), std::move(id), std::move(reply));
    };
    // A signed-in player's writes keep their turn behind each other (one writer per account).
    if (view.session) storage_.writeFor(view.session->accountId, std::move(job), std::move(done));
    else storage_.write(std::move(job), std::move(done));
}

void ServiceProtocol::complete(uint64_t c, std::shared_ptr<Plan> plan, json answer, json id, Reply reply) {
    if (!answer.is_object()) answer = status(Status::StorageError);  // the work threw
    if (id.contains("id")) answer["id"] = std::move(id["id"]);
    auto work = [this, c, plan = std::move(plan), answer = std::move(answer), reply = std::move(reply)]() mutable {
        if (plan->after && isOk(answer)) plan->after(c, answer);
        reply(std::move(answer));
        finish(c);
    };
    if (post_) post_(c, std::move(work));
    else work();
}

// The connection's request is done: the next ones go, in a loop. A request answered at once calls this
// again from inside run(); that call only frees the turn and the loop below goes on, so a long backlog
// of requests refused at once never nests one call per request.
void ServiceProtocol::finish(uint64_t c) {
    Shard& sh = shard(c);
    std::unique_lock lock(sh.mutex);
    auto it = sh.conns.find(c);
    if (it == sh.conns.end()) return;  // closed meanwhile
    it->second.busy = it->second.changing = false;
    if (it->second.draining) return;
    it->second.draining = true;
    for (;;) {
        Conn& k = it->second;
        if (k.busy || k.backlog.empty()) {
            k.draining = false;
            return;
        }
        Pending next = std::move(k.backlog.front());
        k.backlog.pop_front();
        const Op* op = find(next.request);
        if (queued(op)) {
            k.busy = true;
            k.changing = op->kind == Kind::SessionChange;
        }
        View view;
        view.session = k.session;
        if (op && op->limit != Limit::None) view.address = k.address;
        lock.unlock();
        run(c, op, std::move(view), next.request, std::move(next.reply));
        lock.lock();
        it = sh.conns.find(c);
        if (it == sh.conns.end()) return;  // closed by what it answered
    }
}

void ServiceProtocol::closed(uint64_t c) {
    referee_->dropped(c);
    rooms_.gone(c);
    if (cluster_) cluster_->signedOut(c);
    SessionPtr session;
    {
        Shard& sh = shard(c);
        std::lock_guard lock(sh.mutex);
        auto it = sh.conns.find(c);
        if (it == sh.conns.end()) return;
        session = std::move(it->second.session);
        sh.conns.erase(it);
    }
    if (session) {
        std::lock_guard lock(liveMutex_);
        auto l = live_.find(session->tokenHash);
        if (l != live_.end() && l->second.erase(c) && l->second.empty()) live_.erase(l);
    }
}

// --- Sessions across connections ---------------------------------------------------------------------------

bool ServiceProtocol::allowed(const Op& op, const View& view) {
    const ServiceLimits& l = storage_.options().limits;
    const RateLimit* perAddress = nullptr;
    const RateLimit* perAccount = nullptr;
    const char* what = "";
    switch (op.limit) {
        case Limit::None: return true;
        case Limit::SignUp: return true;  // in the database, for every node at once (signUp's gate)
        case Limit::SignIn: perAddress = &l.signInPerAddress, what = "in"; break;
        case Limit::Invite: perAddress = &l.invitePerAddress, perAccount = &l.invitePerAccount, what = "inv"; break;
        case Limit::Save: perAddress = &l.savePerAddress, perAccount = &l.savePerAccount, what = "save"; break;
        case Limit::Score: perAddress = &l.scorePerAddress, perAccount = &l.scorePerAccount, what = "score"; break;
    }
    // A sign-in's failures count in the database (signIn's gate and tally), never the sign-in itself
    // against the account it names: anyone may name it.
    const std::string account = view.session ? view.session->accountId : std::string();
    if (perAddress && !limiter_.take(std::string(what) + "|a|" + view.address, *perAddress)) return false;
    if (perAccount && !account.empty() && !limiter_.take(std::string(what) + "|p|" + account, *perAccount)) return false;
    return true;
}

void ServiceProtocol::begin(uint64_t c, const Account& a, const std::string& tokenHash, int64_t expiresMs, json& answer) {
    signedOut(c);  // a connection that signs in again starts afresh
    {
        std::lock_guard live(liveMutex_);
        const int64_t now = storage_.options().clock();
        if (now - endedPrunedMs_ > 1000) {
            endedPrunedMs_ = now;
            for (auto it = ended_.begin(); it != ended_.end();)
                it = now - it->second > kEndedMemoryMs ? ended_.erase(it) : std::next(it);
        }
        if (ended_.count(tokenHash)) {
            answer = withId(status(Status::NotFound), answer);
            return;
        }
        Shard& sh = shard(c);
        std::lock_guard lock(sh.mutex);
        auto it = sh.conns.find(c);
        if (it == sh.conns.end()) return;  // closed while signing in
        it->second.session = std::make_shared<const Session>(Session{a.id, a.name, tokenHash, expiresMs});
        live_[tokenHash].insert(c);
    }
    rooms_.signedIn(c, {a.id, a.name});
    // For quick match's rating bands; until it is read the account counts as 1500.
    storage_.read([this, id = a.id](ServiceCore& core) {
        if (auto r = core.ratings().of(id); r.ok()) rooms_.rated(id, std::llround(r.value.rating));
    });
    if (cluster_) cluster_->signedIn(c, {a.id, a.name});
    if (daily_) answer["daily"] = true;  // the game plays this server's daily challenge
    answer["protocol"] = protocolVersion();
}

void ServiceProtocol::signedOut(uint64_t c) {
    referee_->dropped(c);
    rooms_.gone(c);
    if (cluster_) cluster_->signedOut(c);
    SessionPtr session;
    {
        Shard& sh = shard(c);
        std::lock_guard lock(sh.mutex);
        auto it = sh.conns.find(c);
        if (it == sh.conns.end()) return;
        session = std::move(it->second.session);
        it->second.session.reset();
    }
    if (!session) return;
    std::lock_guard lock(liveMutex_);
    auto l = live_.find(session->tokenHash);
    if (l != live_.end() && l->second.erase(c) && l->second.empty()) live_.erase(l);
}

void ServiceProtocol::revoke(const std::vector<std::string>& tokenHashes, uint64_t except, bool tellPeers) {
    if (tokenHashes.empty()) return;
    if (cluster_ && tellPeers) cluster_->revoked(tokenHashes);
    std::vector<uint64_t> cut;
    {
        std::lock_guard live(liveMutex_);
        const int64_t now = storage_.options().clock();
        for (const auto& h : tokenHashes) {
            ended_[h] = now;
            auto l = live_.find(h);
            if (l == live_.end()) continue;
            for (auto c = l->second.begin(); c != l->second.end();) {
                if (*c == except) {
                    ++c;
                    continue;
                }
                Shard& sh = shard(*c);
                std::lock_guard lock(sh.mutex);
                if (auto it = sh.conns.find(*c); it != sh.conns.end())
                    it->second.session.reset();  // refused from now on, before the close lands
                cut.push_back(*c);
                c = l->second.erase(c);
            }
            if (l->second.empty()) live_.erase(l);
        }
    }
    for (uint64_t c : cut)
        if (disconnect_) disconnect_(c);
}

void ServiceProtocol::keep(const std::string& tokenHash, Kept session) {
    std::lock_guard lock(keptMutex_);
    const int64_t now = storage_.options().clock();
    for (auto it = kept_.begin(); it != kept_.end();) it = it->second.expiresMs <= now ? kept_.erase(it) : std::next(it);
    kept_[tokenHash] = std::move(session);
}

std::optional<ServiceProtocol::Kept> ServiceProtocol::kept(const std::string& tokenHash) {
    std::lock_guard lock(keptMutex_);
    auto it = kept_.find(tokenHash);
    if (it == kept_.end() || it->second.expiresMs <= storage_.options().clock()) return std::nullopt;
    return it->second;
}

void ServiceProtocol::forget(const std::string& tokenHash) {
    std::lock_guard lock(keptMutex_);
    kept_.erase(tokenHash);
}

// --- Sign-in ---------------------------------------------------------------------------------------------

ServiceProtocol::Plan ServiceProtocol::replyNow(json answer) {
    Plan p;
    p.answer = std::move(answer);
    return p;
}

ServiceProtocol::Plan ServiceProtocol::ping(uint64_t, const Session&, const json&) { return replyNow(ok()); }

std::string ServiceProtocol::addressOf(uint64_t c) {
    Shard& sh = shard(c);
    std::lock_guard lock(sh.mutex);
    auto it = sh.conns.find(c);
    return it == sh.conns.end() ? std::string() : it->second.address;
}

namespace {

// What a sign-in's store work hands to the connection's thread.
struct SignedIn {
    Account account;
    std::string tokenHash;
    int64_t expiresMs = 0;
    std::vector<std::string> endedHashes;  // the connection's earlier session, now over
    bool wrongKey = false;                  // a sign-in whose key did not fit (or named no account)
};

// One request taken from a bucket of the database; the refusal to answer when it does not fit.
std::optional<json> takeOrRefuse(ServiceCore& core, const std::string& key, const RateLimit& limit) {
    auto fit = core.buckets().take(key, limit);
    if (!fit.ok()) return status(fit.status);
    if (!fit.value) return status(Status::RateLimited);
    return std::nullopt;
}

// Ends the session the connection held before signing in anew (none: nothing to do).
bool endPrior(ServiceCore& core, const std::string& prior, SignedIn& got) {
    if (prior.empty()) return true;
    const Status st = core.sessions().endHashed(prior);
    if (st != Status::Ok && st != Status::NotFound) return false;
    got.endedHashes.push_back(prior);
    return true;
}

// A name an operator banned can be neither taken nor signed in with (ServiceAdmin): the refusal, if so.
std::optional<json> refuseBanned(ServiceCore& core, std::string_view name) {
    auto b = core.settings().banned(name);
    if (!b.ok()) return status(b.status);
    if (!b.value) return std::nullopt;
    json out = status(Status::Invalid);
    out["error"] = "banned";
    return out;
}

json signedInAnswer(const Account& a, const std::string& token) {
    json out = ok();
    out["account"] = account(a);
    out["token"] = token;
    return out;
}

}  // namespace

ServiceProtocol::Plan ServiceProtocol::signUp(uint64_t c, const Session& s, const json& r) {
    auto name = text(r, "name", 4 * TextRules::kMaxNameChars);
    auto email = r.contains("email") ? text(r, "email", TextRules::kMaxEmailBytes) : std::optional<std::string>("");
    if (!name || !email) return replyNow(kInvalid);
    auto got = std::make_shared<SignedIn>();
    Plan p;
    p.kind = Plan::Kind::Write;
    p.gate = [key = "up|" + addressOf(c)](ServiceCore& core) {
        return takeOrRefuse(core, key, core.options().limits.signUpPerAddress);
    };
    p.job = [name = *name, email = *email, got, prior = s.tokenHash](ServiceCore& core) -> json {
        if (auto no = refuseBanned(core, name)) return *no;
        if (!endPrior(core, prior, *got)) return status(Status::StorageError);
        auto a = core.accounts().create(name, email);
        if (!a.ok()) return status(a.status);
        auto key = core.deviceKeys().issue(a.value.id);
        if (!key.ok()) return status(key.status);
        auto t = core.sessions().start(a.value.id);
        if (!t.ok()) return status(t.status);
        got->account = a.value;
        got->tokenHash = SessionStore::hashOf(t.value);
        got->expiresMs = core.options().clock() + core.options().limits.sessionMs();
        json out = signedInAnswer(a.value, t.value);
        out["key"] = key.value;
        return out;
    };
    p.after = [this, got](uint64_t conn, json& answer) {
        revoke(got->endedHashes, conn);
        begin(conn, got->account, got->tokenHash, got->expiresMs, answer);
    };
    return p;
}

// A sign-in starts a new session; a connection that was signed in already ends its old session, with every
// other connection that resumed it. Other devices of the account (which share its key) keep theirs.
//
// Wrong keys are counted per address and per account and address: past either, that address gets
// RateLimited for the account (or for all) before its key is looked at, while the owner elsewhere, whose
// right key costs nothing, still signs in.
ServiceProtocol::Plan ServiceProtocol::signIn(uint64_t c, const Session& s, const json& r) {
    auto id = text(r, "accountId", 64);
    auto key = text(r, "key", 128);
    if (!id || !key) return replyNow(kInvalid);
    auto got = std::make_shared<SignedIn>();
    Plan p;
    p.kind = Plan::Kind::Write;
    const std::string fromHere = "in-fail|" + addressOf(c), forAccount = fromHere + "|" + *id;
    p.gate = [fromHere, forAccount](ServiceCore& core) -> std::optional<json> {
        const ServiceLimits& l = core.options().limits;
        for (const auto& [bucket, limit] : {std::pair{&fromHere, &l.signInFailuresPerAddress}, {&forAccount, &l.signInFailuresPerAccountAddress}}) {
            auto left = core.buckets().has(*bucket, *limit);
            if (!left.ok()) return status(left.status);
            if (!left.value) return status(Status::RateLimited);
        }
        return std::nullopt;
    };
    p.tally = [fromHere, forAccount, got](ServiceCore& core) {
        if (!got->wrongKey) return;
        const ServiceLimits& l = core.options().limits;
        core.buckets().take(fromHere, l.signInFailuresPerAddress);
        core.buckets().take(forAccount, l.signInFailuresPerAccountAddress);
    };
    p.job = [id = *id, key = *key, got, prior = s.tokenHash](ServiceCore& core) -> json {
        if (Status st = core.deviceKeys().check(id, key); st != Status::Ok) {
            got->wrongKey = st == Status::NotFound;
            return status(st);
        }
        auto a = core.accounts().find(id);
        if (!a.ok()) return status(a.status);
        if (auto no = refuseBanned(core, a.value.name)) return *no;
        if (!endPrior(core, prior, *got)) return status(Status::StorageError);
        auto t = core.sessions().start(a.value.id);
        if (!t.ok()) return status(t.status);
        got->account = a.value;
        got->tokenHash = SessionStore::hashOf(t.value);
        got->expiresMs = core.options().clock() + core.options().limits.sessionMs();
        return signedInAnswer(a.value, t.value);
    };
    // A full disk takes no session: the right key still signs in, to a session kept in memory, so that
    // the player can read what is stored. A connection signed in already keeps to the write (its earlier
    // session could not be ended).
    p.fallback = [this, id = *id, key = *key, got, signedIn = !s.tokenHash.empty()](ServiceCore& core) -> json {
        if (signedIn) return status(Status::StorageError);
        if (Status st = core.deviceKeys().check(id, key); st != Status::Ok) return status(st);
        auto a = core.accounts().find(id);
        if (!a.ok()) return status(a.status);
        if (auto no = refuseBanned(core, a.value.name)) return *no;
        auto token = SecureRandom::hex(SessionStore::kTokenBytes);
        if (!token) return status(Status::StorageError);
        got->account = a.value;
        got->tokenHash = SessionStore::hashOf(*token);
        got->expiresMs = core.options().clock() + core.options().limits.sessionMs();
        got->endedHashes.clear();
        keep(got->tokenHash, {a.value.id, got->expiresMs});
        Debug::logWarning("qorvex-services: the database takes no writes (disk full); account " + a.value.id +
                          " signed in to a session kept in memory on this server only");
        return signedInAnswer(a.value, *token);
    };
    p.after = [this, got](uint64_t conn, json& answer) {
        revoke(got->endedHashes, conn);
        begin(conn, got->account, got->tokenHash, got->expiresMs, answer);
    };
    return p;
}

ServiceProtocol::Plan ServiceProtocol::resume(uint64_t, const Session&, const json& r) {
    auto token = text(r, "token", 128);
    if (!token) return replyNow(kInvalid);
    auto got = std::make_shared<SignedIn>();
    got->tokenHash = SessionStore::hashOf(*token);
    Plan p;
    p.kind = Plan::Kind::Read;
    p.job = [this, token = *token, got](ServiceCore& core) -> json {
        auto a = core.sessions().account(token, &got->expiresMs);
        if (a.status == Status::NotFound) {
            if (auto k = kept(got->tokenHash)) {  // a session the full disk did not take
                got->expiresMs = k->expiresMs;
                a = core.accounts().find(k->accountId);
            }
        }
        if (!a.ok()) return status(a.status);
        got->account = a.value;
        return signedInAnswer(a.value, token);
    };
    p.after = [this, got](uint64_t c, json& answer) { begin(c, got->account, got->tokenHash, got->expiresMs, answer); };
    return p;
}

// Ends the session on this connection (which stays open, signed out) and closes every other connection
// that resumed it.
ServiceProtocol::Plan ServiceProtocol::signOut(uint64_t, const Session& s, const json&) {
    Plan p;
    p.kind = Plan::Kind::Write;
    p.job = [hash = s.tokenHash](ServiceCore& core) -> json {
        const Status st = core.sessions().endHashed(hash);
        return status(st == Status::NotFound ? Status::Ok : st);  // already ended elsewhere: signed out all the same
    };
    // A session kept in memory ends without the database; a stored one needs its write.
    p.fallback = [this, hash = s.tokenHash](ServiceCore&) -> json { return status(kept(hash) ? Status::Ok : Status::StorageError); };
    p.after = [this, hash = s.tokenHash](uint64_t c, json&) {
        forget(hash);
        revoke({hash}, c);
        signedOut(c);
    };
    return p;
}

ServiceProtocol::Plan ServiceProtocol::avatar(uint64_t, const Session&, const json& r) {
    auto id = text(r, "playerId", 64);
    if (!id) return replyNow(kInvalid);
    Plan p;
    p.kind = Plan::Kind::Read;
    p.job = [id = *id](ServiceCore& core) -> json {
        auto a = core.accounts().avatar(id);
        if (!a.ok()) return status(a.status);
        json out = ok();
        out["width"] = a.value.width;
        out["height"] = a.value.height;
        out["rgba"] = Base64::encode(a.value.rgba);
        return out;
    };
    return p;
}

// --- Saved games -----------------------------------------------------------------------------------------

ServiceProtocol::Plan ServiceProtocol::openSave(uint64_t, const Session& s, const json& r) {
    auto name = keyField(r, "name");
    if (!name) return replyNow(kInvalid);
    Plan p;
    p.kind = Plan::Kind::Write;  // the first open makes the game
    p.job = [account = s.accountId, name = *name](ServiceCore& core) -> json {
        auto o = core.saves().open(account, name);
        if (!o.ok()) return status(o.status);
        json out = ok();
        out["original"] = copy(o.value.original);
        if (o.value.unmerged) out["unmerged"] = copy(*o.value.unmerged);
        return out;
    };
    p.fallback = p.job;  // a game that exists opens by reading alone
    return p;
}

ServiceProtocol::Plan ServiceProtocol::commitSave(uint64_t, const Session& s, const json& r) {
    auto name = keyField(r, "name");
    auto based = integer(r, "basedOn");
    auto data = bytes(r, "data", SaveStore::kMaxBytes);
    if (!name || !based || !data) return replyNow(kInvalid);
    Plan p;
    p.kind = Plan::Kind::Write;
    p.job = [account = s.accountId, name = *name, based = *based, data = std::move(*data)](ServiceCore& core) -> json {
        auto m = core.saves().commit(account, name, based, data);
        json out = status(m.status);
        if (m.ok()) out["meta"] = meta(m.value);
        return out;
    };
    return p;
}

ServiceProtocol::Plan ServiceProtocol::resolveSave(uint64_t, const Session& s, const json& r) {
    auto name = keyField(r, "name");
    auto chosen = integer(r, "copyId");
    if (!name || !chosen) return replyNow(kInvalid);
    Plan p;
    p.kind = Plan::Kind::Write;
    p.job = [account = s.accountId, name = *name, chosen = *chosen](ServiceCore& core) -> json {
        auto m = core.saves().resolve(account, name, chosen);
        json out = status(m.status);
        if (m.ok()) out["meta"] = meta(m.value);
        return out;
    };
    return p;
}

// --- Achievements, leaderboards, settings ----------------------------------------------------------------

ServiceProtocol::Plan ServiceProtocol::unlock(uint64_t, const Session& s, const json& r) {
    auto id = keyField(r, "achievementId");
    if (!id) return replyNow(kInvalid);
    Plan p;
    p.kind = Plan::Kind::Write;
    p.job = [account = s.accountId, id = *id](ServiceCore& core) -> json {
        return status(core.achievements().unlock(account, id).status);
    };
    return p;
}

ServiceProtocol::Plan ServiceProtocol::increment(uint64_t, const Session& s, const json& r) {
    auto id = keyField(r, "achievementId");
    auto steps = integer(r, "steps");
    if (!id || !steps || *steps < 1 || *steps > AchievementStore::kMaxSteps) return replyNow(kInvalid);
    Plan p;
    p.kind = Plan::Kind::Write;
    p.job = [account = s.accountId, id = *id, steps = static_cast<int>(*steps)](ServiceCore& core) -> json {
        return status(core.achievements().increment(account, id, steps).status);
    };
    return p;
}

ServiceProtocol::Plan ServiceProtocol::achievements(uint64_t, const Session& s, const json&) {
    Plan p;
    p.kind = Plan::Kind::Read;
    p.job = [account = s.accountId](ServiceCore& core) -> json {
        auto l = core.achievements().list(account);
        json out = status(l.status);
        json list = json::array();
        for (const auto& a : l.value)
            list.push_back({{"id", a.def.id}, {"title", a.def.title}, {"description", a.def.description},
                            {"totalSteps", a.def.totalSteps}, {"steps", a.steps}, {"unlocked", a.unlocked},
                            {"unlockedMs", a.unlockedMs}});
        out["achievements"] = std::move(list);
        return out;
    };
    return p;
}

ServiceProtocol::Plan ServiceProtocol::boards(uint64_t, const Session&, const json&) {
    Plan p;
    p.kind = Plan::Kind::Read;
    p.job = [](ServiceCore& core) -> json {
        json out = ok();
        json list = json::array();
        for (const auto& b : core.leaderboards().definitions()) list.push_back({{"id", b.id}, {"title", b.title}});
        out["boards"] = std::move(list);
        return out;
    };
    return p;
}

ServiceProtocol::Plan ServiceProtocol::submitScore(uint64_t, const Session& s, const json& r) {
    auto board = keyField(r, "leaderboardId");
    auto score = integer(r, "score");
    if (!board || !score) return replyNow(kInvalid);
    // A day board ranks only what the server marked itself (dailyGuess), never a score a device claims.
    if (LeaderboardStore::dailyBoard(*board)) return replyNow(kInvalid);
    Plan p;
    p.kind = Plan::Kind::Write;
    p.job = [account = s.accountId, board = *board, score = *score](ServiceCore& core) -> json {
        return status(core.leaderboards().submit(account, board, score).status);
    };
    return p;
}

ServiceProtocol::Plan ServiceProtocol::topScores(uint64_t, const Session&, const json& r) {
    auto board = keyField(r, "leaderboardId");
    auto count = integer(r, "count");
    if (!board || !count || *count < 1) return replyNow(kInvalid);
    Plan p;
    p.kind = Plan::Kind::Read;
    p.job = [board = *board, count = static_cast<int>(std::min<int64_t>(*count, LeaderboardStore::kMaxTop))](
                ServiceCore& core) -> json {
        auto t = core.leaderboards().top(board, count);
        json out = status(t.status);
        json list = json::array();
        for (const auto& e : t.value) list.push_back(entry(e));
        out["entries"] = std::move(list);
        return out;
    };
    return p;
}

ServiceProtocol::Plan ServiceProtocol::playerRank(uint64_t, const Session& s, const json& r) {
    auto board = keyField(r, "leaderboardId");
    if (!board) return replyNow(kInvalid);
    Plan p;
    p.kind = Plan::Kind::Read;
    p.job = [account = s.accountId, board = *board](ServiceCore& core) -> json {
        if (!core.leaderboards().definition(board).ok()) return status(Status::NotFound);
        auto e = core.leaderboards().playerEntry(board, account);
        if (e.status == Status::NotFound) return ok();  // no "entry": the player has no score there
        json out = status(e.status);
        if (e.ok()) out["entry"] = entry(e.value);
        return out;
    };
    return p;
}

ServiceProtocol::Plan ServiceProtocol::getInt(uint64_t, const Session&, const json& r) {
    auto key = keyField(r, "key");
    if (!key) return replyNow(kInvalid);
    Plan p;
    p.kind = Plan::Kind::Read;
    p.job = [key = *key](ServiceCore& core) -> json {
        auto v = core.settings().get(key);
        json out = status(v.status);
        if (v.ok()) out["value"] = v.value;
        return out;
    };
    return p;
}

// --- Rooms -----------------------------------------------------------------------------------------------

ServiceProtocol::Plan ServiceProtocol::clusterPlan(std::function<void(std::function<void(json)>)> start) {
    Plan p;
    p.kind = Plan::Kind::Async;
    p.start = std::move(start);
    return p;
}

ServiceProtocol::Plan ServiceProtocol::players(uint64_t c, const Session&, const json&) {
    if (cluster_) return clusterPlan([this, c](auto done) { cluster_->players(c, std::move(done)); });
    json out = ok();
    json list = json::array();
    for (const auto& p : rooms_.players(c)) list.push_back({{"playerId", p.accountId}, {"displayName", p.name}});
    out["players"] = std::move(list);
    return replyNow(std::move(out));
}

ServiceProtocol::Plan ServiceProtocol::quickMatch(uint64_t c, const Session&, const json&) {
    if (cluster_) return clusterPlan([this, c](auto done) { cluster_->quickMatch(c, std::move(done)); });
    return replyNow(status(rooms_.quickMatch(c)));
}

ServiceProtocol::Plan ServiceProtocol::invite(uint64_t c, const Session& s, const json& r) {
    auto id = text(r, "playerId", 64);
    if (!id) return replyNow(kInvalid);
    // A node of several counts the pending invitations of every node (in the shared store).
    if (cluster_) return clusterPlan([this, c, id = *id](auto done) { cluster_->invite(c, id, std::move(done)); });
    const ServiceLimits& l = storage_.options().limits;
    if (rooms_.pendingFrom(s.accountId) >= static_cast<size_t>(l.invitesFrom) ||
        rooms_.pendingTo(*id) >= static_cast<size_t>(l.invitesTo))
        return replyNow(status(Status::TooManyInvitations));
    return replyNow(status(rooms_.invite(c, *id)));
}

ServiceProtocol::Plan ServiceProtocol::accept(uint64_t c, const Session&, const json& r) {
    auto id = text(r, "invitationId", 64);
    if (!id) return replyNow(kInvalid);
    if (cluster_) return clusterPlan([this, c, id = *id](auto done) { cluster_->accept(c, id, std::move(done)); });
    return replyNow(status(rooms_.accept(c, *id)));
}

ServiceProtocol::Plan ServiceProtocol::decline(uint64_t c, const Session&, const json& r) {
    auto id = text(r, "invitationId", 64);
    if (!id) return replyNow(kInvalid);
    if (cluster_) return clusterPlan([this, c, id = *id](auto done) { cluster_->decline(c, id, std::move(done)); });
    return replyNow(status(rooms_.decline(c, *id)));
}

ServiceProtocol::Plan ServiceProtocol::invitations(uint64_t c, const Session&, const json&) {
    if (cluster_) return clusterPlan([this, c](auto done) { cluster_->invitations(c, std::move(done)); });
    json out = ok();
    out["invitations"] = rooms_.invitations(c);
    return replyNow(std::move(out));
}

ServiceProtocol::Plan ServiceProtocol::leave(uint64_t c, const Session&, const json&) {
    referee_->concede(c);
    if (cluster_) return clusterPlan([this, c](auto done) { cluster_->leave(c, std::move(done)); });
    return replyNow(status(rooms_.leave(c)));
}

ServiceProtocol::Plan ServiceProtocol::send(uint64_t c, const Session&, const json& r) {
    auto data = bytes(r, "data", RoomService::kMaxMessageBytes);
    auto reliable = r.find("reliable");
    if (!data || reliable == r.end() || !reliable->is_boolean()) return replyNow(kInvalid);
    if (cluster_) return replyNow(status(cluster_->send(c, reliable->get<bool>(), *data)));
    return replyNow(status(rooms_.send(c, reliable->get<bool>(), *data)));
}

// Refereed duels (DuelReferee). On a node of several the duel is held by the node of the room's host, and
// the cluster carries the requests there (ClusterNode::duel).
ServiceProtocol::Plan ServiceProtocol::duelNumber(uint64_t c, const Session& s, const json& r) { return duelPlan(c, s, r); }
ServiceProtocol::Plan ServiceProtocol::duelGuess(uint64_t c, const Session& s, const json& r) { return duelPlan(c, s, r); }
ServiceProtocol::Plan ServiceProtocol::duelAbility(uint64_t c, const Session& s, const json& r) { return duelPlan(c, s, r); }
ServiceProtocol::Plan ServiceProtocol::duelResume(uint64_t c, const Session& s, const json& r) { return duelPlan(c, s, r); }

ServiceProtocol::Plan ServiceProtocol::duelPlan(uint64_t c, const Session& s, const json& r) {
    if (!cluster_) return replyNow(refereeHere(c, s.accountId, r));
    // Only what the referee reads crosses to another node.
    json request = {{"op", r["op"]}};
    for (const char* k : {"number", "guess", "ability", "found"})
        if (auto it = r.find(k); it != r.end()) request[k] = *it;
    return clusterPlan([this, c, account = s.accountId, request = std::move(request)](auto done) {
        cluster_->duel(c, account, request, std::move(done));
    });
}

json ServiceProtocol::refereeHere(uint64_t c, const std::string& accountId, const json& r) {
    const std::string op = r.value("op", "");
    if (op == "duelNumber") {
        auto digits = text(r, "number", 16);
        if (!digits || !DuelReferee::wellFormed(*digits)) return kInvalid;
        auto room = rooms_.pairing(c);
        if (!room) return status(Status::NotFound);
        return referee_->number(*room, *digits);
    }
    if (op == "duelGuess") {
        // Counts the device may send along are not read: the server marks every guess itself.
        auto digits = text(r, "guess", 16);
        if (!digits) return kInvalid;
        return referee_->guess(c, *digits);
    }
    if (op == "duelAbility") {
        auto ability = integer(r, "ability");
        auto found = r.find("found");
        if (!ability || *ability < 0 || *ability >= DuelReferee::AbilityCount ||
            (found != r.end() && (!found->is_array() || found->size() > 16)))
            return kInvalid;
        return referee_->ability(c, int(*ability), found != r.end() ? *found : json::array());
    }
    if (op == "duelResume") return referee_->resume(c, accountId);
    return {{"status", "Unknown"}};
}

}  // namespace qv::services
