/*
 * Implements the game's online services on a local database through ServiceCore. Most calls are
 * queued with later() and answer from a subsequent frame, so callers see the same asynchronous
 * behaviour a remote service would give; the service screens open at once. All of them share one
 * State, which holds the core, the signed-in account and the room listener. Sign-in comes first
 * for saves, achievements and score submission, while top scores and remote settings need only an
 * open core. Without a core the object still works, but requests are answered with failures,
 * defaults or notes.
 */
#include "clients/EmbeddedGameServices.h"

#include <charconv>
#include <filesystem>
#include <limits>

#include "clients/AchievementsView.h"
#include "clients/LeaderboardView.h"
#include "clients/MainLoopDispatcher.h"
#include "clients/SaveHandle.h"
#include "clients/ServiceScreens.h"
#include "clients/SignInDialog.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "services/TextRules.h"

namespace qv {

using services::ServiceCore;

// Owned by the client through a shared pointer; queued calls and dialog callbacks hold weak ones,
// so they notice when the client is gone.
struct EmbeddedGameServices::State {
    std::shared_ptr<ServiceCore> core;
    // Set when the database cannot be opened; openError() hands it out.
    std::string error;
    std::optional<services::Account> account;
    // Names the running session to the core; signOut() needs it to end that session.
    std::string token;
    // Sign-in completions waiting for the sign-in under way; all hear its outcome.
    std::vector<std::function<void(bool)>> waiting;
    // The room request under way (a quick match waiting for a peer), if any.
    std::weak_ptr<GameServices::RoomListener> roomListener;
    // True from a signed-in quick match until the room is left or fails; getSelf() answers only
    // while it is set.
    bool inRoom = false;
    GameServices::InvitationHandler invitationHandler;

    bool signedIn() const { return core && account.has_value(); }

    // The list is taken out before the callbacks run, because one of them may call signIn() again
    // and must find an empty list to start a new attempt.
    void finishSignIn(bool ok) {
        auto waiters = std::move(waiting);
        waiting.clear();
        for (auto& w : waiters)
            if (w) w(ok);
    }

    // Ends the sign-in under way now (a later request starts a new one) and tells its waiters in a
    // later frame.
    void settleLater(bool ok);

    // Starts a session for `a`; false when the core refuses.
    bool begin(const services::Account& a) {
        // The session comes first: if the core refuses it, account and token keep their former
        // values.
        auto t = core->sessions().start(a.id);
        if (!t.ok()) {
            Debug::log(std::string("Embedded services: no session: ") + services::toString(t.status));
            return false;
        }
        account = a;
        token = t.value;
        serviceui::registerPicture(core->accounts(), a.id);
        Debug::log("Embedded services: signed in as " + a.name);
        return true;
    }
};

namespace {

using State = EmbeddedGameServices::State;
using GsStatus = GameServices::Status;

// Runs `fn` with the state (null once the client is gone) in a later frame.
template <class F>
void later(const std::shared_ptr<State>& s, F fn) {
    // The weak pointer keeps a queued call from prolonging the state's life; fn receives null
    // after the client is destroyed and has to check for it.
    MainLoopDispatcher::post([w = std::weak_ptr<State>(s), fn = std::move(fn)]() mutable { fn(w.lock()); });
}

GsStatus toStatus(services::Status s) {
    switch (s) {
        case services::Status::Ok: return GsStatus::Success;
        case services::Status::NotFound: return GsStatus::NotFound;
        // Every other status, Conflict included, reaches the game as a plain Failure.
        default: return GsStatus::Failure;
    }
}

// The reason a request cannot be served: a missing state or core outranks a missing sign-in.
// Meaningful only when the player is not signed in, so callers test that first or overwrite the
// result.
GsStatus unavailable(const std::shared_ptr<State>& s) {
    if (!s || !s->core) return GsStatus::Failure;
    return GsStatus::NotSignedIn;
}

// A copy's handle names both the copy and the version a commit on it is based on.
GameServices::SavedGame toGame(const services::SaveMeta& m) {
    return {m.name, SaveHandle{m.copyId, m.version}.text(), m.modifiedMs};
}

// Handed to the game's conflict handler: the first valid choice resolves the conflict in the core.
class Resolver : public GameServices::ConflictResolver {
public:
    // Holds the core by reference and lives for one round on the stack of openSavedGame(), so a
    // handler has to choose before it returns and must not keep the resolver.
    Resolver(ServiceCore& core, std::string account, std::string name)
        : core_(core), account_(std::move(account)), name_(std::move(name)) {}
    void chooseMetadata(const GameServices::SavedGame& chosen) override {
        if (chose) {
            Debug::log("Embedded services: conflict already resolved, second choice ignored");
            return;
        }
        // A handle that does not parse leaves chose false, so the handler may still make a valid
        // choice in the same round.
        auto h = SaveHandle::parse(chosen.handle);
        if (!h) {
            Debug::log("Embedded services: conflict choice with a foreign handle");
            return;
        }
        // Only the copy id decides which side wins; the version in the handle plays no part here.
        auto r = core_.saves().resolve(account_, name_, h->copyId);
        if (!r.ok()) {
            Debug::log(std::string("Embedded services: conflict not resolved: ") + services::toString(r.status));
            return;
        }
        chose = true;
    }
    bool chose = false;

private:
    ServiceCore& core_;
    std::string account_, name_;
};

// How many rounds of conflict handling one open allows: a handler that keeps choosing while another
// process keeps committing stale copies must not keep the open going for ever.
constexpr int kMaxConflictRounds = 4;

}  // namespace

// Emptying the list at once marks the attempt as over: the next signIn() finds itself first in
// line and starts anew, even before the old waiters have been told.
void State::settleLater(bool ok) {
    auto waiters = std::move(waiting);
    waiting.clear();
    // The callbacks travel with the posted call, so they are told even if the client is destroyed
    // meanwhile.
    MainLoopDispatcher::post([waiters = std::move(waiters), ok] {
        for (auto& w : waiters)
            if (w) w(ok);
    });
}

EmbeddedGameServices::EmbeddedGameServices(const std::string& dataDir)
    : EmbeddedGameServices(dataDir, ServiceCore::Options{}, contentPath()) {}

EmbeddedGameServices::EmbeddedGameServices(const std::string& dataDir, ServiceCore::Options options,
                                           const std::string& contentDir)
    : state_(std::make_shared<State>()) {
    // A failure here is not reported on its own; if the directory is unusable, opening the
    // database below fails and gives the reason.
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    const std::string path = (std::filesystem::path(dataDir) / kDatabaseFile).string();
    auto core = ServiceCore::open(path, state_->error, std::move(options));
    if (!core) {
        Debug::logWarning("Embedded services unavailable: " + state_->error);
        return;
    }
    std::string why;
    // Content that does not load is only a warning: the core is kept and the service stays
    // available.
    if (!core->loadContent(contentDir, why)) Debug::logWarning("Embedded services: " + why);
    state_->core = std::move(core);
}

// Releasing state_ is what makes calls still in the queue receive a null state.
EmbeddedGameServices::~EmbeddedGameServices() = default;

bool EmbeddedGameServices::available() const { return state_->core != nullptr; }
const std::string& EmbeddedGameServices::openError() const { return state_->error; }
std::shared_ptr<ServiceCore> EmbeddedGameServices::core() const { return state_->core; }
std::string EmbeddedGameServices::pictureKey(const std::string& accountId) { return serviceui::pictureKey(accountId); }

// --- Sign-in -------------------------------------------------------------------------------------------

void EmbeddedGameServices::signIn(std::function<void(bool)> done) {
    auto& s = state_;
    // Already signed in, or no core to sign in to: the answer is known, but is still given in a
    // later frame like the others.
    if (!s->core || s->signedIn()) {
        const bool ok = s->signedIn();
        later(s, [done, ok](std::shared_ptr<State>) { if (done) done(ok); });
        return;
    }
    s->waiting.push_back(std::move(done));
    if (s->waiting.size() > 1) return;  // a sign-in is already under way; this one hears its outcome

    // An account already on this device is used without asking; the dialog appears only when there
    // is none.
    auto local = s->core->accounts().oldest();
    if (local.ok()) {
        later(s, [a = local.value](std::shared_ptr<State> st) {
            // The signedIn() test avoids opening a second session if one was started before this
            // call ran.
            if (st) st->finishSignIn(st->signedIn() || st->begin(a));
        });
        return;
    }
    // Only NotFound means that no account exists. Any other error ends the sign-in, rather than
    // offering a new account while existing ones cannot be read.
    if (local.status != services::Status::NotFound) {
        later(s, [](std::shared_ptr<State> st) { if (st) st->finishSignIn(false); });
        return;
    }
    std::weak_ptr<State> w = s;
    // The first callback handles submitted details and returns the problem as text, empty for
    // success; the second handles giving up. Both lock the state anew, since the dialog may
    // outlive the client.
    SignInDialog::show(
        [w](const std::string& name, const std::string& email) -> std::string {
            auto st = w.lock();
            if (!st || !st->core) return "Sign-in is not available.";
            if (std::string problem = SignInDialog::entryProblem(name, email); !problem.empty()) return problem;
            auto a = st->core->accounts().create(name, email);
            if (!a.ok() || !st->begin(a.value)) return "The account could not be made. Try again.";
            // The waiters are told later, not from inside the dialog's own callback.
            st->settleLater(true);
            return "";
        },
        [w] {
            if (auto st = w.lock()) st->settleLater(false);
        });
}

void EmbeddedGameServices::signOut() {
    auto& s = state_;
    if (auto* d = SignInDialog::current()) {
        d->dismiss();
        // Whoever waits for the sign-in hears a refusal. Settling again would do no harm, since
        // the first time empties the list.
        s->settleLater(false);
    }
    // The session is ended before the token is cleared, as the token is the only way to name it.
    if (s->core && !s->token.empty()) s->core->sessions().end(s->token);
    s->token.clear();
    s->account.reset();
}

bool EmbeddedGameServices::isSignedIn() const { return state_->signedIn(); }

std::optional<GameServices::User> EmbeddedGameServices::currentUser() const {
    if (!state_->signedIn()) return std::nullopt;
    const auto& a = *state_->account;
    return User{a.name, a.id, a.email, "picture:" + pictureKey(a.id)};
}

// --- Saved games ---------------------------------------------------------------------------------------

void EmbeddedGameServices::openSavedGame(const std::string& name, ConflictHandler onConflict,
                                         std::function<void(Status, const SavedGame&)> done) {
    later(state_, [name, onConflict, done](std::shared_ptr<State> s) {
        if (!done) return;
        if (!s || !s->signedIn()) return done(unavailable(s), SavedGame{name, "", 0});
        // A copy, because the conflict handler is the game's code and could sign out, which would
        // clear the account in mid-loop.
        const std::string acc = s->account->id;
        // Each round opens the save afresh. With one conflict, round 0 calls the handler, its
        // choice is resolved, and round 1 finds a clean save and reports Success. Three conflicts
        // in a row can still end well; a fourth ends in Failure.
        for (int round = 0; round < kMaxConflictRounds; ++round) {
            auto r = s->core->saves().open(acc, name);
            if (!r.ok()) return done(toStatus(r.status), SavedGame{name, "", 0});
            if (!r.value.conflict()) return done(Status::Success, toGame(r.value.original.meta));
            if (!onConflict) break;
            Resolver resolver(*s->core, acc, name);
            const auto& o = r.value.original;
            const auto& u = *r.value.unmerged;
            onConflict(resolver, toGame(o.meta), std::optional<Bytes>(o.data), toGame(u.meta),
                       std::optional<Bytes>(u.data));
            // Without a choice the next round would only meet the same conflict again.
            if (!resolver.chose) break;
        }
        Debug::log("Embedded services: saved game " + name + " left in conflict");
        done(Status::Failure, SavedGame{name, "", 0});
    });
}

void EmbeddedGameServices::readSavedGame(const SavedGame& game, std::function<void(Status, const Bytes&)> done) {
    later(state_, [game, done](std::shared_ptr<State> s) {
        if (!done) return;
        if (!s || !s->signedIn()) return done(unavailable(s), Bytes{});
        // Reads by name and does not look at the handle. While a conflict stands, the data is that
        // of the original copy.
        auto r = s->core->saves().open(s->account->id, game.name);
        if (!r.ok()) return done(toStatus(r.status), Bytes{});
        done(Status::Success, r.value.original.data);
    });
}

void EmbeddedGameServices::commitSavedGame(const SavedGame& game, const Bytes& data,
                                           std::function<void(Status, const SavedGame&)> done) {
    later(state_, [game, data, done](std::shared_ptr<State> s) {
        auto answer = [&](Status st, const SavedGame& g) { if (done) done(st, g); };
        if (!s || !s->signedIn()) return answer(unavailable(s), game);
        // The handle must come from an opened or committed game, because its version tells the
        // core what this commit is based on.
        auto h = SaveHandle::parse(game.handle);
        if (!h) {
            Debug::log("Embedded services: commit to " + game.name + " without an opened game");
            return answer(Status::Failure, game);
        }
        // Example: a handle opened at version 3 commits against 3. If another commit has moved the
        // save on meanwhile, the core answers Conflict and the game sees Failure.
        auto r = s->core->saves().commit(s->account->id, game.name, h->version, data);
        if (r.status == services::Status::Conflict)
            Debug::log("Embedded services: " + game.name + " changed meanwhile; kept as a conflict");
        else if (!r.ok())
            Debug::log("Embedded services: commit to " + game.name + " failed: " + services::toString(r.status));
        // After a success the caller must go on with the returned game, whose handle carries the
        // new version; after a failure it gets its own one back.
        answer(toStatus(r.status), r.ok() ? toGame(r.value) : game);
    });
}

// --- Achievements and leaderboards ---------------------------------------------------------------------

void EmbeddedGameServices::unlockAchievement(const std::string& id, Done done) {
    later(state_, [id, done](std::shared_ptr<State> s) {
        // Starts as the reason for not being able to serve and is replaced once the core has been
        // asked. The increment and score calls work the same way.
        GsStatus st = unavailable(s);
        if (s && s->signedIn()) {
            auto r = s->core->achievements().unlock(s->account->id, id);
            if (!r.ok()) Debug::log("Embedded services: unlock " + id + ": " + services::toString(r.status));
            st = toStatus(r.status);
        }
        if (done) done(st);
    });
}

void EmbeddedGameServices::incrementAchievement(const std::string& id, int steps, Done done) {
    later(state_, [id, steps, done](std::shared_ptr<State> s) {
        GsStatus st = unavailable(s);
        if (s && s->signedIn()) {
            // The step count is passed on as it is; whatever the core refuses comes back through
            // the status.
            auto r = s->core->achievements().increment(s->account->id, id, steps);
            if (!r.ok()) Debug::log("Embedded services: increment " + id + ": " + services::toString(r.status));
            st = toStatus(r.status);
        }
        if (done) done(st);
    });
}

void EmbeddedGameServices::submitScore(const std::string& leaderboardId, int64_t score, Done done) {
    later(state_, [leaderboardId, score, done](std::shared_ptr<State> s) {
        GsStatus st = unavailable(s);
        if (s && s->signedIn()) {
            auto r = s->core->leaderboards().submit(s->account->id, leaderboardId, score);
            if (!r.ok()) Debug::log("Embedded services: score on " + leaderboardId + ": " + services::toString(r.status));
            st = toStatus(r.status);
        }
        if (done) done(st);
    });
}

void EmbeddedGameServices::loadTopScores(const std::string& leaderboardId, int count,
                                         std::function<void(Status, const std::vector<ScoreEntry>&)> done) {
    later(state_, [leaderboardId, count, done](std::shared_ptr<State> s) {
        if (!done) return;
        // Only the core is needed, so the table can be read without signing in.
        if (!s || !s->core) return done(Status::Failure, {});
        auto r = s->core->leaderboards().top(leaderboardId, count);
        std::vector<ScoreEntry> out;
        for (const auto& e : r.value) out.push_back({e.playerName, e.playerId, e.score, e.rank});
        done(toStatus(r.status), out);
    });
}

void EmbeddedGameServices::loadPlayerRank(const std::string& leaderboardId,
                                          std::function<void(Status, const std::optional<ScoreEntry>&)> done) {
    later(state_, [leaderboardId, done](std::shared_ptr<State> s) {
        if (!done) return;
        if (!s || !s->signedIn()) return done(unavailable(s), std::nullopt);
        // Tells two kinds of absence apart: an unknown leaderboard is NotFound, while a known one
        // without a score from this player is Success with no entry.
        if (!s->core->leaderboards().definition(leaderboardId).ok()) return done(Status::NotFound, std::nullopt);
        auto r = s->core->leaderboards().playerEntry(leaderboardId, s->account->id);
        if (r.status == services::Status::NotFound) return done(Status::Success, std::nullopt);
        if (!r.ok()) return done(Status::Failure, std::nullopt);
        const auto& e = r.value;
        done(Status::Success, ScoreEntry{e.playerName, e.playerId, e.score, e.rank});
    });
}

// --- Remote settings -----------------------------------------------------------------------------------

void EmbeddedGameServices::getInt(const std::string& key, int defaultValue, std::function<void(int)> done) {
    later(state_, [key, defaultValue, done](std::shared_ptr<State> s) {
        if (!done) return;
        int v = defaultValue;
        if (s && s->core) {
            auto r = s->core->settings().get(key);
            // The stored number may be wider than an int. With a 32-bit int a setting of
            // 3000000000 does not fit, so the default is returned instead of a truncated value.
            if (r.ok() && r.value >= std::numeric_limits<int>::min() && r.value <= std::numeric_limits<int>::max())
                v = static_cast<int>(r.value);
        }
        done(v);
    });
}

// --- Service screens -----------------------------------------------------------------------------------

void EmbeddedGameServices::showAchievementsUI() {
    // Opens a screen in every case: when the list cannot be had, the reason is shown as its note.
    auto& s = state_;
    if (!s->core) {
        AchievementsView::show({}, "The game service is not available.");
        return;
    }
    if (!s->signedIn()) {
        AchievementsView::show({}, "Sign in to see your achievements.");
        return;
    }
    auto r = s->core->achievements().list(s->account->id);
    if (!r.ok()) {
        AchievementsView::show({}, "Achievements cannot be read now.");
        return;
    }
    AchievementsView::show(r.value);
}

void EmbeddedGameServices::showLeaderboardUI(const std::string& leaderboardId) {
    auto& s = state_;
    if (!s->core) {
        Debug::log("Embedded services unavailable: no leaderboard");
        return;
    }
    // Signed out, the board still opens, with an empty player id.
    LeaderboardView::show(s->core, leaderboardId, s->signedIn() ? s->account->id : std::string());
}

// --- Rooms ---------------------------------------------------------------------------------------------
// Nobody else plays on this device's service: a quick match reports its set-up and then waits for a peer
// that never comes, and every way of meeting a friend ends in a failed room.

namespace {

// The listener is looked up when the call runs, not when it is queued, so a message goes to the
// newest listener, or to nobody if that one has gone.
void roomLater(const std::shared_ptr<State>& s, std::function<void(GameServices::RoomListener&)> fn) {
    later(s, [fn = std::move(fn)](std::shared_ptr<State> st) {
        if (!st) return;
        if (auto l = st->roomListener.lock()) fn(*l);
    });
}

// Replaces the current listener and ends a quick match still waiting. The refusal arrives in a
// later frame, after the request has returned.
void failRoom(const std::shared_ptr<State>& s, std::weak_ptr<GameServices::RoomListener> listener, const char* why) {
    Debug::log(std::string("Embedded services: ") + why);
    s->roomListener = std::move(listener);
    s->inRoom = false;
    roomLater(s, [](GameServices::RoomListener& l) { l.OnRoomConnected(false); });
}

}  // namespace

void EmbeddedGameServices::createQuickGame(int, int, int, std::weak_ptr<RoomListener> listener) {
    auto& s = state_;
    if (!s->signedIn()) return failRoom(s, std::move(listener), "a quick match needs a signed-in player");
    s->roomListener = std::move(listener);
    s->inRoom = true;
    // The one progress report; OnRoomConnected does not follow, so the game stays in its waiting
    // state until it leaves.
    roomLater(s, [](RoomListener& l) { l.OnRoomSetupProgress(20); });
}

void EmbeddedGameServices::createWithInvitationScreen(int, int, int, std::weak_ptr<RoomListener> listener) {
    failRoom(state_, std::move(listener), "no friends to invite on this device");
}

void EmbeddedGameServices::acceptFromInbox(std::weak_ptr<RoomListener> listener) {
    failRoom(state_, std::move(listener), "the invitation inbox is empty");
}

void EmbeddedGameServices::acceptInvitation(const std::string& invitationId, std::weak_ptr<RoomListener> listener) {
    failRoom(state_, std::move(listener), ("no invitation " + invitationId).c_str());
}

void EmbeddedGameServices::declineInvitation(const std::string& invitationId) {
    Debug::log("Embedded services: no invitation " + invitationId + " to decline");
}

void EmbeddedGameServices::getAllInvitations(std::function<void(const std::vector<Invitation>&)> done) {
    later(state_, [done = std::move(done)](std::shared_ptr<State>) {
        if (done) done({});
    });
}

// The listener is kept, so it hears OnLeftRoom even when no room was open. It is replaced by the
// next room request.
void EmbeddedGameServices::leaveRoom() {
    auto& s = state_;
    s->inRoom = false;
    roomLater(s, [](RoomListener& l) { l.OnLeftRoom(); });
}

std::optional<GameServices::Participant> EmbeddedGameServices::getSelf() const {
    const auto& s = state_;
    // Both are needed: signing out during a quick match leaves inRoom set but removes the account
    // used below.
    if (!s->inRoom || !s->signedIn()) return std::nullopt;
    Participant p;
    p.participantId = "p_" + s->account->id;
    p.displayName = s->account->name;
    p.player = Participant::Player{s->account->id, "picture:" + pictureKey(s->account->id)};
    return p;
}

std::vector<GameServices::Participant> EmbeddedGameServices::getConnectedParticipants() const {
    auto me = getSelf();
    // The room holds the player alone, or nobody when getSelf() has no answer.
    return me ? std::vector<Participant>{*me} : std::vector<Participant>{};
}

void EmbeddedGameServices::sendMessageToAll(bool, const Bytes&) {}  // nobody to hear it

void EmbeddedGameServices::setInvitationHandler(InvitationHandler handler) {
    state_->invitationHandler = std::move(handler);  // kept for symmetry: no invitation ever arrives here
}

}  // namespace qv
