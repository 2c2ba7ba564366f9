/*
 * Turns the game's service calls into JSON requests, each named by its "op", over one server
 * connection, and turns answers and pushed events back into callbacks. The working state is
 * shared: callbacks hold it weakly, so an answer that comes after the client has gone still
 * reaches its caller without touching freed memory. Answers and events pass through an inbox and
 * are handled on the main loop. Sign-in sets the user that most calls require, and a refusal
 * decided locally is posted to a later frame rather than reported inside the call. A room moves
 * from None through Requesting to Connected, while a serial number and a count of pending leaves
 * keep late answers and events of an earlier room away from the next one.
 */
#include "clients/NetworkGameServices.h"
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

#include "clients/AchievementsView.h"
#include "clients/LeaderboardView.h"
#include "clients/MainLoopDispatcher.h"
#include "clients/SaveHandle.h"
#include "clients/NetworkAccount.h"
#include "clients/NetworkInbox.h"
#include "clients/PickListView.h"
#include "clients/ServiceConnection.h"
#include "clients/ServiceScreens.h"
#include "clients/SignInDialog.h"
#include "engine/Debug.h"
#include "services/Base64.h"
#include "services/TextRules.h"
#include "ui/PictureStore.h"
#include "ui/Text.h"

namespace qv {

using nlohmann::json;
using services::Base64;
using GsStatus = GameServices::Status;
using Listener = GameServices::RoomListener;

namespace {

// A value that is no object, a missing key and a value of another type all read as an empty
// string, so an incomplete answer does not throw here. Callers that must tell "absent" from
// "empty" look the key up themselves.
std::string str(const json& j, const char* key) {
    if (!j.is_object()) return {};
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Takes integers only: 7 is returned as it is, while 7.5, "7" or a missing key give the fallback.
// Callers pass -1 as the fallback where 0 is a meaningful value.
int64_t num(const json& j, const char* key, int64_t otherwise = 0) {
    if (!j.is_object()) return otherwise;
    auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : otherwise;
}

// Statuses not named here, such as "Conflict" or "AlreadyPlayed", all become Failure. Callers that
// need the difference read "status" from the answer's body, which is passed along for that reason.
GsStatus fromWire(const json& answer) {
    const std::string s = str(answer, "status");
    if (s == "Ok") return GsStatus::Success;
    if (s == "NotFound") return GsStatus::NotFound;
    if (s == "NotSignedIn") return GsStatus::NotSignedIn;
    return GsStatus::Failure;
}

// Uses the same key under which fetchPicture stores the image, so the address can be handed out
// before the picture has arrived.
std::string pictureUrl(const std::string& playerId) { return "picture:" + serviceui::pictureKey(playerId); }

GameServices::Participant participant(const json& j) {
    GameServices::Participant p;
    p.participantId = str(j, "participantId");
    p.displayName = str(j, "displayName");
    const std::string id = str(j, "playerId");
    // Without a "playerId" the player part stays unset, so a participant can be known by its room
    // id and name alone.
    if (!id.empty()) p.player = GameServices::Participant::Player{id, pictureUrl(id)};
    return p;
}

// Entries that are not strings are skipped and a missing list gives an empty result, so one bad
// entry does not cost the others.
std::vector<std::string> ids(const json& ev) {
    std::vector<std::string> out;
    auto it = ev.find("participantIds");
    if (it != ev.end() && it->is_array())
        for (const auto& v : *it)
            if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

// The handle packs the copy id and the version together. The conflict resolver later takes the
// copy id out of it and commitSavedGame the version, so a caller has to give back the handle it
// received.
GameServices::SavedGame toGame(const json& meta) {
    return {str(meta, "name"), SaveHandle{num(meta, "copyId"), num(meta, "version")}.text(), num(meta, "modifiedMs")};
}

// The result is optional so that data which do not decode can be told from a save that holds no
// bytes; readSavedGame reports the former as Failure.
std::optional<GameServices::Bytes> copyData(const json& copy) {
    return Base64::decode(str(copy, "data"));
}

// This entry type takes the name before the id, the reverse of boardEntry below. Both are strings,
// so swapping them would compile without a complaint.
GameServices::ScoreEntry scoreEntry(const json& e) {
    return {str(e, "playerName"), str(e, "playerId"), num(e, "score"), num(e, "rank")};
}

// The leaderboard screen's own entry type, filled with the id first and the name second.
services::ScoreEntry boardEntry(const json& e) {
    return {str(e, "playerId"), str(e, "playerName"), num(e, "score"), num(e, "rank")};
}

// A refereed duel's event (docs/services.md, "Refereed duels"); none for any other.
std::optional<GameServices::DuelEvent> duelEvent(const json& ev) {
    using K = GameServices::DuelEvent::Kind;
    // Pairs each wire name with its kind. A name missing from this table is no duel event, and
    // onEvent goes on to treat it as a room event.
    static const std::pair<const char*, K> kinds[] = {
        {"duelStarted", K::Started}, {"duelGuess", K::Guess},        {"duelTurn", K::Turn},    {"duelAbility", K::Ability},
        {"duelOpponentAway", K::OpponentAway}, {"duelOpponentBack", K::OpponentBack}, {"duelEnded", K::Ended}, {"duelVoid", K::Void}};
    const std::string name = str(ev, "event");
    const auto* k = std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& p) { return name == p.first; });
    if (k == std::end(kinds)) return std::nullopt;
    GameServices::DuelEvent d;
    d.kind = k->second;
    d.by = str(ev, "by");
    d.guess = str(ev, "guess");
    d.turn = str(ev, "turn");
    d.timedOut = str(ev, "timedOut");
    d.result = str(ev, "result");
    d.reason = str(ev, "reason");
    d.correct = static_cast<int>(num(ev, "correct"));
    d.misplaced = static_cast<int>(num(ev, "misplaced"));
    // Ability 0 must stay distinct from "no ability in this event", hence -1 when the key is
    // absent.
    d.ability = static_cast<int>(num(ev, "ability", -1));
    d.turnMs = num(ev, "turnMs");
    d.graceMs = num(ev, "graceMs");
    // The away and back events name the player under "participantId" instead of "by". Copying it
    // into the same field lets the listener look in one place.
    if (d.kind == K::OpponentAway || d.kind == K::OpponentBack) d.by = str(ev, "participantId");
    // Maps each participant id to that player's digits; values that are not strings are left out.
    if (auto n = ev.find("numbers"); n != ev.end() && n->is_object())
        for (const auto& [who, digits] : n->items())
            if (digits.is_string()) d.numbers.emplace_back(who, digits.get<std::string>());
    // The rating, its change and the coins are assigned only when the event carries them, so
    // otherwise each field keeps its own default.
    if (auto r = ev.find("rating"); r != ev.end() && r->is_number_integer()) d.rating = r->get<int>();
    if (auto r = ev.find("ratingChange"); r != ev.end() && r->is_number_integer()) d.ratingChange = r->get<int>();
    if (auto c = ev.find("coins"); c != ev.end() && c->is_number_integer()) d.coins = c->get<int>();
    d.medal = ev.value("medal", false) == true;
    return d;
}

// Records the conflict handler's choice; the open sends it to the server once the handler returns.
class Resolver : public GameServices::ConflictResolver {
public:
    // Takes the ids of the two copies in conflict, the original's and the unmerged one's. A choice
    // outside these two is ignored.
    Resolver(int64_t a, int64_t b) : a_(a), b_(b) {}
    // The first valid choice counts. A handle that does not parse, or that belongs to another
    // save, is logged and leaves the choice open, so the handler may still choose properly
    // afterwards.
    void chooseMetadata(const GameServices::SavedGame& chosen) override {
        if (chosenCopy) {
            Debug::log("Network services: conflict already resolved, second choice ignored");
            return;
        }
        auto h = SaveHandle::parse(chosen.handle);
        if (!h || (h->copyId != a_ && h->copyId != b_)) {
            Debug::log("Network services: conflict choice with a foreign handle");
            return;
        }
        chosenCopy = h->copyId;
    }
    // Still empty after the handler returns when it made no valid choice; openRound then leaves
    // the conflict standing.
    std::optional<int64_t> chosenCopy;

private:
    int64_t a_, b_;
};

// Rounds count from 0, so the handler is asked in rounds 0 to 3, four times at most. A conflict
// still there in round 4 ends as a Failure.
constexpr int kMaxConflictRounds = 4;  // as the embedded client: a handler that keeps choosing cannot loop for ever
constexpr int kLeaderboardRows = LeaderboardView::kRows;

}  // namespace

// Everything the client knows between calls. It is held by shared_ptr so that callbacks can keep a
// weak reference and find out whether the client still exists when an answer arrives.
struct NetworkGameServices::State : std::enable_shared_from_this<State> {
    using Answer = std::function<void(GsStatus, const json&)>;
    // None allows a new room request. Requesting lasts from the request until the "roomConnected"
    // event or a failure. Only in Connected do messages, departures and the participant getters
    // count.
    enum class Phase { None, Requesting, Connected };

    // The address list as one text. It also decides which stored account is used, since an account
    // belongs to the server text it was saved with.
    std::string server;
    std::string dataDir;
    std::shared_ptr<NetworkInbox> inbox;
    std::unique_ptr<ServiceConnection> conn;

    // Having a value is what "signed in" means throughout this client.
    std::optional<User> user;
    bool daily = false;  // the server holds the daily challenge (its sign-in answer says so)
    int protocol = 1;    // 2: the server referees duels (its sign-in answer says so)
    bool duelRunning = false;  // between a refereed duel's start and its end, as this device heard them
    // Callbacks of the sign-in now under way. signIn takes a second entry as a sign that one is
    // already running, so finish has to empty the list on every outcome.
    std::vector<std::function<void(bool)>> waiting;

    Phase phase = Phase::None;
    // Kept by clearRoom on purpose: lost and leaveRoom still have to tell this listener how its
    // room ended.
    std::weak_ptr<Listener> listener;
    std::optional<Participant> self;
    std::vector<Participant> participants;
    int roomSerial = 0;   // bumps with every room request and leave; older answers are stale
    int leaving = 0;      // leave requests under way: room events before their answers are old news
    // True from queueing OnLeftRoom until just before it is delivered, so that a leaveRoom in
    // between does not queue a second one.
    bool leftRoomQueued = false;
    InvitationHandler invitationHandler;
    // Players whose picture was requested. An id is taken out again when the request fails, which
    // allows a later try.
    std::set<std::string> picturesAsked;
    // Peers whose participantLeft was delivered: their peersDisconnected follows even when the listener
    // asked to leave in between, so it hears the pair the server sent.
    std::set<std::string> departed;
    // The invitation inbox while it shows, and whom it answers: an invitation that arrives meanwhile is
    // listed at once (it is read when it opens, and an invitation sent a moment before may not be stored yet).
    Ref<GameObject> inboxScreen;
    std::weak_ptr<Listener> inboxListener;

    // The order matters: closing the connection first puts the failed answers into the inbox, and
    // draining it then runs them, so waiting callers still hear a result. The weak references have
    // already expired by then, so those callbacks take their "client gone" path.
    ~State() {
        conn.reset();  // fails what is outstanding into the inbox
        if (inbox) inbox->drain();
    }

    // Runs the function on the main loop in a later frame. It is called even when the state has
    // gone, then with null, so it must check before using it.
    template <class F>
    void later(F fn) {
        MainLoopDispatcher::post([w = weak_from_this(), fn = std::move(fn)]() mutable { fn(w.lock()); });
    }

    // One request; `done` runs on the main loop with the answer's status (TimedOut, Failure when the
    // connection failed) — also when the client is gone by then.
    void call(json request, Answer done) {
        // Answers travel through the inbox, so its pump is ensured before a request goes out that
        // could fill it.
        NetworkInbox::ensurePump();
        conn->request(std::move(request), [done = std::move(done)](const ServiceConnection::Reply& r) {
            if (!done) return;
            switch (r.kind) {
                // The whole body goes along with the reduced status, because several server
                // statuses share one value and callers may need the exact word.
                case ServiceConnection::Reply::Kind::Answer: return done(fromWire(r.body), r.body);
                // A time-out hands over an empty object, so callbacks can read fields from it in
                // the same way as from a real answer.
                case ServiceConnection::Reply::Kind::TimedOut: return done(GsStatus::TimedOut, json::object());
                case ServiceConnection::Reply::Kind::Failed:
                    // No "status": the server said nothing. Why the link failed rides along for messages.
                    return done(GsStatus::Failure, json{{"linkError", r.error}, {"untrusted", r.untrusted}});
            }
        });
    }

    // --- Sign-in ---

    void finish(bool ok) {
        // The list is taken over and emptied before anything runs, so a waiter that calls signIn
        // again starts a fresh attempt instead of changing the list being walked. The posted call
        // holds the callbacks and not the state, so they are told even if the client is destroyed
        // first.
        auto waiters = std::move(waiting);
        waiting.clear();
        MainLoopDispatcher::post([waiters = std::move(waiters), ok] {
            for (auto& w : waiters)
                if (w) w(ok);
        });
    }

    // Takes over a successful sign-in, sign-up included. It has to run before finish(true), since
    // the waiters expect currentUser to be set when they are called.
    void begin(const json& answer) {
        // Without an "account" the fields are read from an empty object and come out empty.
        const json& a = answer.contains("account") ? answer["account"] : json::object();
        user = User{str(a, "name"), str(a, "id"), str(a, "email"), pictureUrl(str(a, "id"))};
        daily = answer.value("daily", false) == true;
        // A server that names no protocol counts as version 1, which turns refereed duels off.
        protocol = static_cast<int>(num(answer, "protocol", 1));
        // Gives the connection the request that resumes this session by its token, so that a link
        // opened later can continue it without another signIn.
        conn->setGreeting(json{{"op", "resume"}, {"token", str(answer, "token")}});
        Debug::log("Network services: signed in as " + user->name);
        fetchPicture(user->id);
    }

    // Asks for a name in the dialog and signs up with it. A failed sign-up shows the dialog again
    // with the reason, and the callers of signIn keep waiting until an account is made or the
    // dialog is cancelled.
    void askName(const std::string& error) {
        std::weak_ptr<State> w = weak_from_this();
        auto* d = SignInDialog::show(
            [w](const std::string& name, const std::string& email) -> std::string {
                auto s = w.lock();
                if (!s) return "Sign-in is not available.";
                // The entry is checked on the device first. A returned text tells the dialog what
                // is wrong, and no request is sent.
                if (std::string problem = SignInDialog::entryProblem(name, email); !problem.empty()) return problem;
                // An e-mail of blanks only counts as none and is left out of the request.
                const bool hasMail = email.find_first_not_of(" \t") != std::string::npos;
                json req = {{"op", "signUp"}, {"name", name}};
                if (hasMail) req["email"] = email;
                s->call(req, [w](GsStatus st, const json& answer) {
                    auto locked = w.lock();
                    if (!locked) return;
                    // A "status" in a failed answer shows that the server itself refused. Without
                    // one the link failed: "untrusted" points to the certificate, and anything
                    // else, a time-out included, is reported as unreachable.
                    if (st != GsStatus::Success) {
                        Debug::log("Network services: no account made");
                        return locked->askName(st == GsStatus::Failure && answer.contains("status")
                                              ? "The account could not be made. Try again."
                                          : answer.value("untrusted", false)
                                              ? "The game service's certificate is not trusted."
                                              : "The game service cannot be reached. Try again.");
                    }
                    // The device key in this answer is what later sign-ins need, so it is stored
                    // before the session starts. A failed save only warns, and the player stays
                    // signed in for this run.
                    NetworkAccount acc{locked->server, str(answer["account"], "id"), str(answer, "key")};
                    if (!acc.save(locked->dataDir))
                        Debug::logWarning("Network services: the account could not be stored; the next start makes a new one");
                    locked->begin(answer);
                    locked->finish(true);
                });
                // An empty text means the entry was accepted. The outcome follows through the
                // request's callback, not through this return value.
                return "";
            },
            [w] {
                // Cancelling ends the attempt for everyone waiting. Without this their callbacks
                // would never run and each later signIn would only join the queue.
                if (auto s = w.lock()) s->finish(false);
            });
        if (d && d->error && !error.empty()) d->error->setText(error);
    }

    // --- Pictures ---

    void fetchPicture(const std::string& playerId) {
        // The insertion comes last in the condition, so an id is marked as asked only when a
        // request really follows. An empty id, a stored picture or a repeated request ends here.
        if (playerId.empty() || PictureStore::get(serviceui::pictureKey(playerId)) || !picturesAsked.insert(playerId).second)
            return;
        call({{"op", "avatar"}, {"playerId", playerId}}, [w = weak_from_this(), playerId](GsStatus st, const json& a) {
            auto s = w.lock();
            // Only a failed request is forgotten. An answer whose picture is unusable leaves the
            // id marked, so the same data are not fetched over and over.
            if (s && st != GsStatus::Success) s->picturesAsked.erase(playerId);
            if (st != GsStatus::Success) return;
            const int64_t wd = num(a, "width"), ht = num(a, "height");
            auto rgba = Base64::decode(str(a, "rgba"));
            // Each pixel takes four bytes, so a 64 by 64 picture must hold exactly 16384. The
            // limit of 512 per side is tested before the product is formed, which keeps it at
            // 1048576 bytes or less.
            if (wd <= 0 || ht <= 0 || wd > 512 || ht > 512 || !rgba || rgba->size() != size_t(wd * ht * 4)) return;
            PictureStore::put(serviceui::pictureKey(playerId), int(wd), int(ht), std::move(*rgba));
        });
    }

    // --- Rooms ---

    void failRoom(std::weak_ptr<Listener> l, const std::string& why) {
        // Reports a room that never came about, always in a later frame, so a caller does not get
        // OnRoomConnected(false) inside its own request.
        Debug::log("Network services: " + why);
        // Remembered only while no room is under way: a refused second request must not take the
        // listener away from the room that exists.
        if (phase == Phase::None) listener = l;
        MainLoopDispatcher::post([l] {
            if (auto x = l.lock()) x->OnRoomConnected(false);
        });
    }

    // Reads the invitations and shows them; `refresh`: the inbox is on show already and is brought up to
    // date, unless it closed meanwhile (a failed read then leaves it as it was).
    void showInbox(std::weak_ptr<Listener> l, bool refresh) {
        call({{"op", "invitations"}}, [w = weak_from_this(), l, refresh](GsStatus st, const json& a) {
            auto s = w.lock();
            if (!s) return;
            // Looked up when the answer arrives and not when the request was sent, since the
            // player may have closed the inbox in between.
            const bool open = s->inboxScreen && s->inboxScreen->activeInHierarchy();
            if (refresh && !open) return;
            if (st != GsStatus::Success || !a.contains("invitations") || !a["invitations"].is_array()) {
                if (!refresh) s->failRoom(l, "the invitations cannot be read now");
                return;
            }
            // The two lists run in parallel: the screen shows the names and reports a row number,
            // which then picks the id from the other list. An entry must go into both or neither.
            std::vector<std::string> names, ids;
            for (const auto& inv : a["invitations"]) {
                const std::string who = str(inv.value("inviter", json::object()), "displayName");
                names.push_back(who.empty() ? "Someone" : who);
                ids.push_back(str(inv, "invitationId"));
            }
            // Kept so that an invitation arriving while the inbox shows can refresh it for the
            // same listener.
            s->inboxListener = l;
            s->inboxScreen = Ref<GameObject>(PickListView::show(
                "InvitationInbox", "Invitations", names, "No invitations.",
                [w, l, ids](size_t i) {
                    // The chosen row goes through roomRequest, which checks again that the player
                    // is signed in and that no other room began while the list was open.
                    if (auto locked = w.lock()) locked->roomRequest({{"op", "accept"}, {"invitationId", ids[i]}}, l);
                },
                [w, l] {
                    if (auto locked = w.lock()) locked->failRoom(l, "invitation inbox cancelled");
                }));
        });
    }

    // Starts each kind of room: quick match, invitation and acceptance. A successful answer only
    // means that the server took the request; the room itself is announced by a later
    // "roomConnected" event.
    void roomRequest(json request, std::weak_ptr<Listener> l) {
        if (!user) return failRoom(l, "a room needs a signed-in player");
        if (phase != Phase::None) return failRoom(l, "a room is already under way");
        listener = l;
        phase = Phase::Requesting;
        // Departures noted in the previous room must not be matched against events of the new one.
        departed.clear();
        const int serial = ++roomSerial;
        call(std::move(request), [w = weak_from_this(), serial](GsStatus st, const json&) {
            auto s = w.lock();
            // Only a failure of the current request counts. If it was made with serial 5 and
            // leaveRoom has since raised the count to 6, its late failure is dropped and does not
            // end the room requested next.
            if (!s || st == GsStatus::Success || s->roomSerial != serial || s->phase != Phase::Requesting) return;
            Debug::log("Network services: the room could not be made");
            s->phase = Phase::None;
            if (auto x = s->listener.lock()) x->OnRoomConnected(false);
        });
    }

    // Keeps the listener and does not raise the serial. A caller that drops a room with requests
    // still open has to raise it itself.
    void clearRoom() {
        phase = Phase::None;
        self.reset();
        participants.clear();
    }

    // The flag is cleared before the listener is called, so a leaveRoom made from within
    // OnLeftRoom is answered anew. The listener is told even when the client has gone by then.
    void queueLeftRoom(std::weak_ptr<Listener> l) {
        leftRoomQueued = true;
        later([l](std::shared_ptr<State> s) {
            if (s) s->leftRoomQueued = false;
            if (auto x = l.lock()) x->OnLeftRoom();
        });
    }

    // Ends whatever was under way when the connection drops. A running duel is reported as lost
    // but resumable, a connected room as left with its peers gone, and a pending request as
    // failed. In each case the state is reset before the listener is called.
    void lost() {
        // A strong reference for the whole call, so the listener survives several callbacks in a
        // row even if the first one releases it elsewhere.
        auto l = listener.lock();
        if (duelRunning) {
            // The server keeps a refereed duel through the grace time: the room is gone, the duel is not.
            // The listener comes back with duelResume (which opens a new connection and resumes the session).
            duelRunning = false;
            clearRoom();
            ++roomSerial;
            DuelEvent gone;
            gone.kind = DuelEvent::Kind::Lost;
            if (l) l->OnDuelEvent(gone);
            return;
        }
        if (phase == Phase::Connected) {
            // Collected before clearRoom, which empties both the participants and the own entry
            // that is filtered out here.
            std::vector<std::string> peers;
            for (const auto& p : participants)
                if (!self || p.participantId != self->participantId) peers.push_back(p.participantId);
            clearRoom();
            ++roomSerial;
            queueLeftRoom(listener);  // first, so a leave asked for by the listener below adds no second one
            if (l) {
                l->OnServiceLost();
                l->OnPeersDisconnected(peers);
            }
        } else if (phase == Phase::Requesting) {
            clearRoom();
            // The broken connection also fails the room request itself. Raising the serial makes
            // that answer stale, so the listener hears of the failure once.
            ++roomSerial;
            if (l) l->OnRoomConnected(false);
        }
    }

    // The order of the tests is part of the behaviour. Invitations, a lost connection and duel
    // events are handled in any room phase; then comes the second half of a departure; only after
    // that are events dropped because of a pending leave or a phase that does not fit.
    void onEvent(const json& ev) {
        const std::string name = str(ev, "event");
        if (name == "invitation") {
            const json& j = ev.contains("invitation") ? ev["invitation"] : json::object();
            Invitation inv{str(j, "invitationId"), participant(j.value("inviter", json::object()))};
            // An invitation without an id could be neither accepted nor declined, so it is not
            // passed on.
            if (invitationHandler && !inv.invitationId.empty()) invitationHandler(inv, false);
            if (inboxScreen && inboxScreen->activeInHierarchy()) showInbox(inboxListener, true);
            return;
        }
        if (name == "connectionLost") return lost();
        auto l = listener.lock();
        // Handled before the room checks because a resumed duel has no room here: after duelResume
        // the phase is still None, yet its turns must reach the listener.
        if (auto duel = duelEvent(ev)) {
            // Set before the listener is called. The flag decides whether a lost connection is
            // treated as a duel that can be resumed or as the end of a room.
            if (duel->kind == DuelEvent::Kind::Started) duelRunning = true;
            if (duel->kind == DuelEvent::Kind::Ended || duel->kind == DuelEvent::Kind::Void) duelRunning = false;
            if (l) l->OnDuelEvent(*duel);
            return;
        }
        if (name == "peersDisconnected" && !departed.empty()) {
            auto gone = ids(ev);
            const bool pair = std::any_of(gone.begin(), gone.end(), [&](const std::string& id) { return departed.erase(id) > 0; });
            // Only for a room this device has already left. While still connected, the event goes
            // on to the ordinary branch below, which also removes the peers from the participants.
            if (pair && phase != Phase::Connected) {
                if (l) l->OnPeersDisconnected(gone);
                return;
            }
        }
        // If the player leaves and asks for a new match at once, the phase is Requesting again
        // while the old room's events may still arrive. Until the leave is answered they would be
        // mistaken for the new room's.
        if (leaving > 0) return;
        if (name == "roomProgress" && phase == Phase::Requesting) {
            if (l) l->OnRoomSetupProgress(static_cast<float>(num(ev, "progress", 0)));
        } else if (name == "peersConnected" && phase == Phase::Requesting) {
            if (l) l->OnPeersConnected(ids(ev));
        } else if (name == "roomConnected" && phase == Phase::Requesting) {
            // The phase returns to None before the listener is told, so it may ask for another
            // room from within the callback.
            if (!ev.value("success", false)) {
                clearRoom();
                if (l) l->OnRoomConnected(false);
                return;
            }
            self = participant(ev.value("self", json::object()));
            participants.clear();
            if (ev.contains("participants") && ev["participants"].is_array())
                for (const auto& p : ev["participants"]) {
                    participants.push_back(participant(p));
                    fetchPicture(str(p, "playerId"));
                }
            // Set after the own entry and the participants are filled and before the callback, so
            // getSelf and getConnectedParticipants already answer correctly inside
            // OnRoomConnected(true).
            phase = Phase::Connected;
            if (l) l->OnRoomConnected(true);
        } else if (name == "participantLeft" && phase == Phase::Connected) {
            const Participant p = participant(ev.value("participant", json::object()));
            // The list and the note of the departure are updated before the listener is called,
            // because it may leave the room in that very callback and still has to hear the
            // matching disconnection.
            std::erase_if(participants, [&](const Participant& x) { return x.participantId == p.participantId; });
            departed.insert(p.participantId);
            if (l) l->OnParticipantLeft(p);
        } else if (name == "peersDisconnected" && phase == Phase::Connected) {
            const auto gone = ids(ev);
            std::erase_if(participants, [&](const Participant& x) {
                return std::find(gone.begin(), gone.end(), x.participantId) != gone.end();
            });
            if (l) l->OnPeersDisconnected(gone);
        } else if (name == "message" && phase == Phase::Connected) {
            // A message whose data do not decode is dropped, so the listener does not receive it
            // as an empty one.
            auto data = Base64::decode(str(ev, "data"));
            if (data && l) l->OnRealTimeMessageReceived(ev.value("reliable", false), str(ev, "senderId"), *data);
        }
    }

    void showLeaderboard(const std::string& boardId);
};

// --- Set-up ----------------------------------------------------------------------------------------------

NetworkGameServices::NetworkGameServices(const std::string& host, uint16_t port, const std::string& dataDir,
                                         std::chrono::milliseconds timeLimit, ServiceConnection::Security security)
    : NetworkGameServices(std::vector<std::pair<std::string, uint16_t>>{{host, port}}, dataDir, timeLimit, std::move(security)) {}

// Builds the state first and then the connection, whose callbacks refer back to it. No request is
// made here; signIn makes the first one.
NetworkGameServices::NetworkGameServices(const std::vector<std::pair<std::string, uint16_t>>& servers, const std::string& dataDir,
                                         std::chrono::milliseconds timeLimit, ServiceConnection::Security security)
    : state_(std::make_shared<State>()) {
    auto& s = *state_;
    // An address containing a colon is put in brackets: hosts "::1" and "a" with ports 7000 and
    // 7001 give "[::1]:7000,a:7001". The stored account is looked up by this text, so a changed
    // order or spelling no longer finds it.
    for (const auto& [host, port] : servers)
        s.server += (s.server.empty() ? "" : ",") + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                    std::to_string(port);
    s.dataDir = dataDir;
    s.inbox = NetworkInbox::create();
    std::weak_ptr<State> w = state_;
    // The connection hands its callbacks to the inbox instead of running them itself. It shares
    // ownership of the inbox, which therefore lasts as long as the connection may push, but holds
    // the state weakly, since a strong reference would form a cycle.
    s.conn = std::make_unique<ServiceConnection>(
        servers, timeLimit, [in = s.inbox](std::function<void()> fn) { in->push(std::move(fn)); },
        [w](const json& ev) {
            if (auto st = w.lock()) st->onEvent(ev);
        },
        ServiceConnection::kHeartbeat, security);
    Debug::log("Network services: game service at " + s.server + (security.tls ? " over TLS" : ""));
}

NetworkGameServices::~NetworkGameServices() = default;

namespace {
constexpr std::string_view kTlsScheme = "tls://";
}

bool NetworkGameServices::isTlsAddress(const std::string& address) { return address.rfind(kTlsScheme, 0) == 0; }

// Splits "host:7000" or "[::1]:7000" into host and port after removing a TLS prefix. Brackets are
// dropped from the result, and parts that do not fit give none.
std::optional<std::pair<std::string, uint16_t>> NetworkGameServices::parseAddress(const std::string& address) {
    const std::string a = isTlsAddress(address) ? address.substr(kTlsScheme.size()) : address;
    std::string host, port;
    if (!a.empty() && a[0] == '[') {
        const size_t close = a.find(']');
        // The closing bracket must be followed directly by a colon, so "[::1]" and "[::1]7000" are
        // refused.
        if (close == std::string::npos || close + 1 >= a.size() || a[close + 1] != ':') return std::nullopt;
        host = a.substr(1, close - 1);
        port = a.substr(close + 2);
    } else {
        const size_t colon = a.rfind(':');
        // More than one colon without brackets is ambiguous: in "::1:7000" the last group could be
        // part of the address. Such text is refused.
        if (colon == std::string::npos || a.find(':') != colon) return std::nullopt;
        host = a.substr(0, colon);
        port = a.substr(colon + 1);
    }
    unsigned p = 0;
    auto r = std::from_chars(port.data(), port.data() + port.size(), p);
    // The number must use up the whole text and lie between 1 and 65535, so "70x", "0", "65536"
    // and an empty port all fail. The range test also makes the cast below lossless.
    if (host.empty() || port.empty() || r.ec != std::errc() || r.ptr != port.data() + port.size() || p == 0 || p > 65535)
        return std::nullopt;
    return std::make_pair(host, static_cast<uint16_t>(p));
}

// Reads a comma-separated list, all or nothing: one bad entry refuses the whole. "a:1,b:2" gives
// two servers, while "a:1," fails because the part after the comma is empty.
std::optional<std::vector<std::pair<std::string, uint16_t>>> NetworkGameServices::parseAddresses(const std::string& list) {
    std::vector<std::pair<std::string, uint16_t>> out;
    const bool tls = isTlsAddress(list);
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        const std::string one = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (isTlsAddress(one) != tls) return std::nullopt;  // all over TLS or none
        auto a = parseAddress(one);
        if (!a) return std::nullopt;
        out.push_back(*a);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

void NetworkGameServices::dropConnection() { state_->conn->drop(); }

// --- Sign-in ---------------------------------------------------------------------------------------------

void NetworkGameServices::signIn(std::function<void(bool)> done) {
    auto& s = state_;
    NetworkInbox::ensurePump();
    // Queued before the outcome is known, so that each path below answers it through finish,
    // including the one for a player already signed in.
    s->waiting.push_back(std::move(done));
    if (s->user) return s->finish(true);
    if (s->waiting.size() > 1) return;  // a sign-in is under way; this one hears its outcome
    auto acc = NetworkAccount::load(s->dataDir, s->server);
    // With no account stored for this server, the dialog makes one. The callback stays in the
    // queue until then.
    if (!acc) return s->askName("");
    s->call({{"op", "signIn"}, {"accountId", acc->accountId}, {"key", acc->key}},
            [w = std::weak_ptr<State>(s)](GsStatus st, const json& answer) {
                auto locked = w.lock();
                if (!locked) return;
                if (st == GsStatus::Success) {
                    locked->begin(answer);
                    return locked->finish(true);
                }
                // Only NotFound leads to a new account. A time-out or broken link says nothing
                // about the account, so the stored one is kept and the sign-in simply fails.
                if (st == GsStatus::NotFound) {
                    // The server no longer knows this device's account (its data were reset): make a new one.
                    Debug::log("Network services: the stored account was refused; asking for a new one");
                    return locked->askName("");
                }
                Debug::log(answer.value("untrusted", false)
                               ? "Network services: sign-in refused: " + str(answer, "linkError")
                               : "Network services: sign-in failed");
                locked->finish(false);
            });
}

void NetworkGameServices::signOut() {
    auto& s = state_;
    // An open dialog belongs to a sign-in still waiting for an answer. Its callers are told false
    // here, even though nobody is signed in yet.
    if (auto* d = SignInDialog::current()) {
        d->dismiss();
        s->finish(false);
    }
    if (!s->user) return;
    s->conn->request({{"op", "signOut"}}, nullptr);
    // Without this a later connection would resume the session the player has just ended.
    s->conn->setGreeting(std::nullopt);
    s->user.reset();
    s->clearRoom();
    // Makes the answer to a room request still under way stale, so it cannot report into the next
    // session.
    ++s->roomSerial;
}

bool NetworkGameServices::isSignedIn() const { return state_->user.has_value(); }

std::optional<GameServices::User> NetworkGameServices::currentUser() const { return state_->user; }

// --- Saved games -----------------------------------------------------------------------------------------

namespace {

// Opens a save and settles conflicts in rounds: open, let the handler choose, send the choice,
// then open again with the round raised by one. Opening again fetches the merged state and shows
// whether another conflict remains.
void openRound(const std::shared_ptr<NetworkGameServices::State>& s, const std::string& name,
               GameServices::ConflictHandler onConflict, std::function<void(GsStatus, const GameServices::SavedGame&)> done,
               int round) {
    s->call({{"op", "openSave"}, {"name", name}}, [w = std::weak_ptr(s), name, onConflict, done, round](GsStatus st, const json& a) {
        const GameServices::SavedGame none{name, "", 0};
        auto locked = w.lock();
        // The caller is answered even when the client has gone, so a game waiting for its save
        // does not hang.
        if (!locked) return done(GsStatus::Failure, none);
        if (st != GsStatus::Success) return done(st, none);
        const json& o = a.contains("original") ? a["original"] : json::object();
        // "unmerged" is present only when two copies compete. Without it the original is the save,
        // and the handler is not asked.
        if (!a.contains("unmerged")) return done(GsStatus::Success, toGame(o.value("meta", json::object())));
        const json& u = a["unmerged"];
        if (onConflict && round < kMaxConflictRounds) {
            const json om = o.value("meta", json::object()), um = u.value("meta", json::object());
            // The resolver lives only for this call, so the handler must choose before it returns
            // and must not keep the reference for later.
            Resolver resolver(num(om, "copyId"), num(um, "copyId"));
            onConflict(resolver, toGame(om), copyData(o), toGame(um), copyData(u));
            // The choice is sent only after the handler has returned. A failed resolve is not
            // repeated and ends as a Failure.
            if (resolver.chosenCopy) {
                locked->call({{"op", "resolveSave"}, {"name", name}, {"copyId", *resolver.chosenCopy}},
                             [w, name, onConflict, done, round](GsStatus status, const json&) {
                                 auto relocked = w.lock();
                                 if (relocked && status == GsStatus::Success) return openRound(relocked, name, onConflict, done, round + 1);
                                 Debug::log("Network services: conflict on " + name + " not resolved");
                                 done(GsStatus::Failure, GameServices::SavedGame{name, "", 0});
                             });
                return;
            }
        }
        // Reached without a handler, without a valid choice or after the last round. Nothing was
        // sent, so both copies stay on the server for a later attempt.
        Debug::log("Network services: saved game " + name + " left in conflict");
        done(GsStatus::Failure, none);
    });
}

}  // namespace

void NetworkGameServices::openSavedGame(const std::string& name, ConflictHandler onConflict,
                                        std::function<void(Status, const SavedGame&)> done) {
    // An empty callback is replaced by one that does nothing, so the rounds below can call it
    // without testing each time.
    if (!done) done = [](Status, const SavedGame&) {};
    if (!state_->user) {
        return MainLoopDispatcher::post([done, name] { done(Status::NotSignedIn, SavedGame{name, "", 0}); });
    }
    openRound(state_, name, std::move(onConflict), std::move(done), 0);
}

// Fetches the save again by its name and returns the data of the original copy. The handle is not
// used, so the data are those stored now and may be newer than the ones opened.
void NetworkGameServices::readSavedGame(const SavedGame& game, std::function<void(Status, const Bytes&)> done) {
    if (!done) return;
    if (!state_->user) return MainLoopDispatcher::post([done] { done(Status::NotSignedIn, Bytes{}); });
    state_->call({{"op", "openSave"}, {"name", game.name}}, [done](GsStatus st, const json& a) {
        if (st != GsStatus::Success) return done(st, Bytes{});
        auto data = copyData(a.value("original", json::object()));
        done(data ? Status::Success : Status::Failure, data ? *data : Bytes{});
    });
}

// Sends the data with the version they were based on, by which the server can notice that the save
// changed in between. On success the caller receives a new handle and must use it for the next
// commit; otherwise it gets its own game back unchanged.
void NetworkGameServices::commitSavedGame(const SavedGame& game, const Bytes& data,
                                          std::function<void(Status, const SavedGame&)> done) {
    if (!done) done = [](Status, const SavedGame&) {};
    if (!state_->user) return MainLoopDispatcher::post([done, game] { done(Status::NotSignedIn, game); });
    auto h = SaveHandle::parse(game.handle);
    if (!h) {
        Debug::log("Network services: commit to " + game.name + " without an opened game");
        return MainLoopDispatcher::post([done, game] { done(Status::Failure, game); });
    }
    state_->call({{"op", "commitSave"}, {"name", game.name}, {"basedOn", h->version}, {"data", Base64::encode(data)}},
                 [done, game](GsStatus st, const json& a) {
                     // "Conflict" reaches this point as a plain Failure, so the wire status is
                     // read again to log the reason.
                     if (str(a, "status") == "Conflict")
                         Debug::log("Network services: " + game.name + " changed meanwhile; kept as a conflict");
                     done(st, st == GsStatus::Success ? toGame(a.value("meta", json::object())) : game);
                 });
}

// --- Achievements, leaderboards, settings ----------------------------------------------------------------

namespace {
// The common path for requests whose answer is only a status. Without a signed-in player nothing
// is sent, and the callback gets NotSignedIn in a later frame.
void simple(const std::shared_ptr<NetworkGameServices::State>& s, json request, GameServices::Done done) {
    if (!s->user) {
        if (done) MainLoopDispatcher::post([done] { done(GsStatus::NotSignedIn); });
        return;
    }
    // Read before the request is moved away in the next step, since the log line in the callback
    // needs it.
    const std::string what = str(request, "op");
    s->call(std::move(request), [done, what](GsStatus st, const json&) {
        if (st != GsStatus::Success) Debug::log("Network services: " + what + " failed");
        if (done) done(st);
    });
}
}  // namespace

void NetworkGameServices::unlockAchievement(const std::string& id, Done done) {
    simple(state_, {{"op", "unlock"}, {"achievementId", id}}, std::move(done));
}

void NetworkGameServices::incrementAchievement(const std::string& id, int steps, Done done) {
    simple(state_, {{"op", "increment"}, {"achievementId", id}, {"steps", steps}}, std::move(done));
}

void NetworkGameServices::submitScore(const std::string& leaderboardId, int64_t score, Done done) {
    simple(state_, {{"op", "submitScore"}, {"leaderboardId", leaderboardId}, {"score", score}}, std::move(done));
}

void NetworkGameServices::loadTopScores(const std::string& leaderboardId, int count,
                                        std::function<void(Status, const std::vector<ScoreEntry>&)> done) {
    if (!done) return;
    if (!state_->user) return MainLoopDispatcher::post([done] { done(Status::NotSignedIn, {}); });
    // On failure the list is empty and the status says why; an empty list with Success means the
    // board has no scores.
    state_->call({{"op", "topScores"}, {"leaderboardId", leaderboardId}, {"count", count}}, [done](GsStatus st, const json& a) {
        std::vector<ScoreEntry> out;
        if (st == GsStatus::Success && a.contains("entries") && a["entries"].is_array())
            for (const auto& e : a["entries"]) out.push_back(scoreEntry(e));
        done(st, out);
    });
}

void NetworkGameServices::loadPlayerRank(const std::string& leaderboardId,
                                         std::function<void(Status, const std::optional<ScoreEntry>&)> done) {
    if (!done) return;
    if (!state_->user) return MainLoopDispatcher::post([done] { done(Status::NotSignedIn, std::nullopt); });
    state_->call({{"op", "playerRank"}, {"leaderboardId", leaderboardId}}, [done](GsStatus st, const json& a) {
        // Success without an "entry" is a valid answer: the player has no score on this board. The
        // caller then gets Success and no entry.
        if (st != GsStatus::Success || !a.contains("entry")) return done(st, std::nullopt);
        done(st, scoreEntry(a["entry"]));
    });
}

// Works without a signed-in player. The callback receives a bare number and no status, so a
// failure looks the same as the default.
void NetworkGameServices::getInt(const std::string& key, int defaultValue, std::function<void(int)> done) {
    if (!done) return;
    state_->call({{"op", "getInt"}, {"key", key}}, [done, defaultValue](GsStatus st, const json& a) {
        const int64_t v = num(a, "value", defaultValue);
        // The value arrives with 64 bits. One that does not fit, such as 3000000000, gives the
        // default instead of being cut to a wrong number.
        const bool fits = v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
        done(st == GsStatus::Success && fits ? static_cast<int>(v) : defaultValue);
    });
}

// --- The server's daily challenge --------------------------------------------------------------------

namespace {

GameServices::DailyAnswer dailyAnswer(GsStatus st, const json& a) {
    GameServices::DailyAnswer d;
    using O = GameServices::DailyAnswer::Outcome;
    const std::string wire = str(a, "status");
    // "AlreadyPlayed" arrives as a Failure, so the wire status is needed to tell it apart. It
    // still carries the finished game, while everything else, time-outs included, counts as
    // refused and returns with no details.
    d.outcome = st == GsStatus::Success ? O::Ok : wire == "AlreadyPlayed" ? O::AlreadyPlayed : O::Refused;
    if (d.outcome == O::Refused) return d;
    d.day = str(a, "day");
    d.length = static_cast<int>(num(a, "length", 0));
    if (auto g = a.find("guesses"); g != a.end() && g->is_array())
        for (const auto& l : *g)
            d.lines.push_back({str(l, "guess"), static_cast<int>(num(l, "correct", 0)), static_cast<int>(num(l, "misplaced", 0))});
    d.ended = a.value("ended", false) == true;
    d.won = a.value("won", false) == true;
    d.number = str(a, "number");
    // Seconds may have a fraction, so this accepts each kind of number where num would take
    // integers only.
    if (auto s = a.find("seconds"); s != a.end() && s->is_number()) d.seconds = s->get<double>();
    return d;
}

}  // namespace

// The flag keeps its value after signing out, so the user has to be tested as well.
bool NetworkGameServices::offersDaily() const { return state_->user && state_->daily; }

void NetworkGameServices::dailyStart(DailyDone done) {
    if (!done) return;
    // Without a callback no request is made, since nobody could use the answer. A guess or a
    // concession changes the game on the server and is therefore sent even when no callback was
    // given.
    state_->call({{"op", "dailyStart"}}, [done](GsStatus st, const json& a) { done(dailyAnswer(st, a)); });
}

void NetworkGameServices::dailyGuess(const std::string& day, const std::string& guess, DailyDone done) {
    state_->call({{"op", "dailyGuess"}, {"day", day}, {"guess", guess}}, [done](GsStatus st, const json& a) {
        if (done) done(dailyAnswer(st, a));
    });
}

void NetworkGameServices::dailyConcede(const std::string& day, DailyDone done) {
    state_->call({{"op", "dailyConcede"}, {"day", day}}, [done](GsStatus st, const json& a) {
        if (done) done(dailyAnswer(st, a));
    });
}

// --- Refereed duels ----------------------------------------------------------------------------------

bool NetworkGameServices::refereesDuels() const { return state_->user && state_->protocol >= 2; }

void NetworkGameServices::duelNumber(const std::string& digits, Done done) {
    state_->call({{"op", "duelNumber"}, {"number", digits}}, [done](GsStatus st, const json&) {
        if (st != GsStatus::Success) Debug::log("Network services: the duel's number was refused");
        if (done) done(st);
    });
}

void NetworkGameServices::duelGuess(const std::string& guess, std::function<void(Status, const std::string&)> done) {
    state_->call({{"op", "duelGuess"}, {"guess", guess}}, [done](GsStatus st, const json& a) {
        // The server's own word goes along with the status, so the caller can tell different
        // refusals of a guess apart.
        if (done) done(st, str(a, "status"));
    });
}

// Sends the ability with what the player has found so far. The callback runs on failure too, with
// the answer in its defaults, so it must look at the status first.
void NetworkGameServices::duelAbility(int ability, const std::vector<int>& found,
                                      std::function<void(Status, const DuelAbilityAnswer&)> done) {
    state_->call({{"op", "duelAbility"}, {"ability", ability}, {"found", found}}, [done](GsStatus st, const json& a) {
        DuelAbilityAnswer d;
        // Positions start as -1 when absent, here and for the two indexes below, because 0 could
        // be a real position.
        d.position = static_cast<int>(num(a, "position", -1));
        d.digit = static_cast<int>(num(a, "digit"));
        if (auto g = a.find("digits"); g != a.end() && g->is_array())
            for (const auto& v : *g)
                if (v.is_number_integer()) d.digits.push_back(v.get<int>());
        d.index1 = static_cast<int>(num(a, "index1", -1));
        d.index2 = static_cast<int>(num(a, "index2", -1));
        d.difference = static_cast<int>(num(a, "difference"));
        if (done) done(st, d);
    });
}

// Takes up a duel after a lost connection and returns what is needed to rebuild it: both players,
// whose turn it is, the time and the guesses so far. The room is not restored, so the participant
// getters stay empty.
void NetworkGameServices::duelResume(std::function<void(Status, const DuelState&)> done) {
    state_->call({{"op", "duelResume"}}, [w = std::weak_ptr<State>(state_), done](GsStatus st, const json& a) {
        DuelState d;
        if (st == GsStatus::Success) {
            // A second loss of the connection is then again reported as a duel that can be
            // resumed. The flag is set before the caller hears of the success.
            if (auto s = w.lock()) s->duelRunning = true;  // it is running again on this connection
            d.self = str(a, "self");
            d.opponent = str(a.value("opponent", json::object()), "participantId");
            d.turn = str(a, "turn");
            d.turnMs = num(a, "turnMs");
            // Set only when the server sends it, so a missing key is not mistaken for an absence
            // of 0 milliseconds.
            if (auto away = a.find("opponentAwayMs"); away != a.end() && away->is_number_integer()) d.opponentAwayMs = away->get<int64_t>();
            if (auto g = a.find("guesses"); g != a.end() && g->is_array())
                for (const auto& l : *g)
                    d.guesses.push_back({str(l, "by"), str(l, "guess"), static_cast<int>(num(l, "correct")),
                                         static_cast<int>(num(l, "misplaced")), l.value("timedOut", false) == true});
        }
        if (done) done(st, d);
    });
}

// --- Service screens -------------------------------------------------------------------------------------

void NetworkGameServices::showAchievementsUI() {
    if (!state_->user) {
        AchievementsView::show({}, "Sign in to see your achievements.");
        return;
    }
    // The callback captures nothing, so the screen can open even if the client has gone before the
    // answer arrives.
    state_->call({{"op", "achievements"}}, [](GsStatus st, const json& a) {
        if (st != GsStatus::Success || !a.contains("achievements") || !a["achievements"].is_array()) {
            AchievementsView::show({}, "Achievements cannot be read now.");
            return;
        }
        std::vector<services::AchievementState> states;
        for (const auto& j : a["achievements"]) {
            services::AchievementState s;
            s.def = {str(j, "id"), str(j, "title"), str(j, "description"), static_cast<int>(num(j, "totalSteps"))};
            s.steps = static_cast<int>(num(j, "steps"));
            s.unlocked = j.value("unlocked", false);
            s.unlockedMs = num(j, "unlockedMs");
            states.push_back(std::move(s));
        }
        AchievementsView::show(states);
    });
}

// Makes three requests one after another, collecting into one shared object that lives as long as
// the callbacks do. Without the boards no screen opens; a failed top list or own line only leaves
// its part empty.
void NetworkGameServices::State::showLeaderboard(const std::string& boardId) {
    if (!user) {
        Debug::log("Network services: sign in to see the leaderboards");
        return;
    }
    // Boards, then the top, then the player's own line; the screen opens once all three are in.
    auto data = std::make_shared<LeaderboardView::Data>();
    std::weak_ptr<State> w = weak_from_this();
    call({{"op", "boards"}}, [w, data, boardId](GsStatus st, const json& a) {
        auto s = w.lock();
        if (!s || st != GsStatus::Success || !a.contains("boards") || !a["boards"].is_array()) {
            Debug::log("Network services: the leaderboards cannot be read now");
            return;
        }
        for (const auto& b : a["boards"]) data->boards.push_back({str(b, "id"), str(b, "title")});
        s->call({{"op", "topScores"}, {"leaderboardId", boardId}, {"count", kLeaderboardRows}},
                [w, data, boardId](GsStatus status, const json& answer) {
                    auto locked = w.lock();
                    if (!locked) return;
                    if (status == GsStatus::Success && answer.contains("entries") && answer["entries"].is_array()) {
                        // From here on the list exists, even if it is empty. That is how the
                        // screen tells a board without scores from one that could not be read.
                        data->top.emplace();
                        for (const auto& e : answer["entries"]) {
                            data->top->push_back(boardEntry(e));
                            locked->fetchPicture(str(e, "playerId"));
                        }
                    }
                    locked->call({{"op", "playerRank"}, {"leaderboardId", boardId}}, [w, data, boardId](GsStatus rankStatus, const json& rank) {
                        auto relocked = w.lock();
                        // The player may have signed out while the three requests ran, and the id
                        // used below would then be gone.
                        if (!relocked || !relocked->user) return;
                        if (rankStatus == GsStatus::Success && rank.contains("entry")) data->own = boardEntry(rank["entry"]);
                        // Choosing another tab runs the whole sequence again for that board, so
                        // its scores are fresh and not reused.
                        LeaderboardView::show(*data, boardId, relocked->user->id, [w](const std::string& id) {
                            if (auto still = w.lock()) still->showLeaderboard(id);
                        });
                    });
                });
    });
}

void NetworkGameServices::showLeaderboardUI(const std::string& leaderboardId) { state_->showLeaderboard(leaderboardId); }

// --- Rooms -----------------------------------------------------------------------------------------------

void NetworkGameServices::createQuickGame(int, int, int, std::weak_ptr<RoomListener> listener) {
    state_->roomRequest({{"op", "quickMatch"}}, std::move(listener));
}

// Lists the players who can be invited and lets one be picked; the room is requested only after
// the choice. A failed listing and a closed screen both end as OnRoomConnected(false), so the
// listener always gets an outcome while the client lives.
void NetworkGameServices::createWithInvitationScreen(int, int, int, std::weak_ptr<RoomListener> listener) {
    auto& s = state_;
    if (!s->user) return s->failRoom(std::move(listener), "the friend screen needs a signed-in player");
    s->call({{"op", "players"}}, [w = std::weak_ptr<State>(s), listener](GsStatus st, const json& a) {
        auto locked = w.lock();
        if (!locked) return;
        if (st != GsStatus::Success || !a.contains("players") || !a["players"].is_array())
            return locked->failRoom(listener, "the players cannot be listed now");
        // Parallel lists: the row number from the screen picks the id of the name in the same
        // place.
        std::vector<std::string> names, ids;
        for (const auto& p : a["players"]) {
            names.push_back(str(p, "displayName"));
            ids.push_back(str(p, "playerId"));
        }
        PickListView::show(
            "FriendPicker", "Invite a friend", names, "Nobody else is signed in right now.",
            [w, listener, ids](size_t i) {
                if (auto relocked = w.lock()) relocked->roomRequest({{"op", "invite"}, {"playerId", ids[i]}}, listener);
            },
            [w, listener] {
                if (auto relocked = w.lock()) relocked->failRoom(listener, "friend screen cancelled");
            });
    });
}

void NetworkGameServices::acceptFromInbox(std::weak_ptr<RoomListener> listener) {
    auto& s = state_;
    if (!s->user) return s->failRoom(std::move(listener), "the inbox needs a signed-in player");
    s->showInbox(std::move(listener), false);
}

void NetworkGameServices::acceptInvitation(const std::string& invitationId, std::weak_ptr<RoomListener> listener) {
    state_->roomRequest({{"op", "accept"}, {"invitationId", invitationId}}, std::move(listener));
}

void NetworkGameServices::declineInvitation(const std::string& invitationId) {
    if (!state_->user) return;
    state_->call({{"op", "decline"}, {"invitationId", invitationId}}, [invitationId](GsStatus st, const json&) {
        if (st != GsStatus::Success) Debug::log("Network services: invitation " + invitationId + " not declined");
    });
}

void NetworkGameServices::getAllInvitations(std::function<void(const std::vector<Invitation>&)> done) {
    if (!done) return;
    if (!state_->user) return MainLoopDispatcher::post([done] { done({}); });
    state_->call({{"op", "invitations"}}, [done](GsStatus st, const json& a) {
        std::vector<Invitation> out;
        if (st == GsStatus::Success && a.contains("invitations") && a["invitations"].is_array())
            for (const auto& j : a["invitations"])
                out.push_back({str(j, "invitationId"), participant(j.value("inviter", json::object()))});
        // A failed request gives an empty list, which the caller cannot tell from having no
        // invitations.
        done(out);
    });
}

// Forgets the room at once, so a new one may be requested immediately, while OnLeftRoom follows
// later. It is sent even when there was no room, because a caller may be waiting for it.
void NetworkGameServices::leaveRoom() {
    auto& s = state_;
    // Has to be read before clearRoom sets the phase back to None.
    const bool hadRoom = s->phase != State::Phase::None;
    // Copied because a new room request may put another listener in its place before the leave is
    // answered.
    std::weak_ptr<RoomListener> l = s->listener;
    s->clearRoom();
    ++s->roomSerial;
    if (!hadRoom || !s->user) {
        // Nothing to leave: OnLeftRoom all the same, unless one is on its way already.
        if (!s->leftRoomQueued && s->leaving == 0) s->queueLeftRoom(l);
        return;
    }
    // Raised before the request goes out, so room events arriving from now on are ignored. It is a
    // count and not a flag, since a second room may be left while the first leave is still open.
    ++s->leaving;
    s->call({{"op", "leave"}}, [w = std::weak_ptr<State>(s), l](GsStatus, const json&) {
        // Lowered whatever the answer was, time-outs and failures included; otherwise the events
        // of later rooms would be ignored for good. The listener is likewise told in each case,
        // since on this device the room is already gone.
        if (auto locked = w.lock()) --locked->leaving;
        if (auto x = l.lock()) x->OnLeftRoom();
    });
}

std::optional<GameServices::Participant> NetworkGameServices::getSelf() const {
    // The phase is tested so that nothing is reported while a room is still being set up.
    return state_->phase == State::Phase::Connected ? state_->self : std::nullopt;
}

std::vector<GameServices::Participant> NetworkGameServices::getConnectedParticipants() const {
    return state_->phase == State::Phase::Connected ? state_->participants : std::vector<Participant>{};
}

void NetworkGameServices::sendMessageToAll(bool reliable, const Bytes& data) {
    // Messages outside a connected room are dropped silently, which covers one sent just after the
    // room was lost. The request has no callback, so the sender does not hear of a failure even
    // for a reliable message.
    if (state_->phase != State::Phase::Connected) return;
    state_->conn->request({{"op", "send"}, {"reliable", reliable}, {"data", Base64::encode(data)}}, nullptr);
}

void NetworkGameServices::setInvitationHandler(InvitationHandler handler) {
    state_->invitationHandler = std::move(handler);
}

}  // namespace qv
