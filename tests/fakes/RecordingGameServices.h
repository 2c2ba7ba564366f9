#pragma once
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/GameServices.h"

namespace qv {

// A game service for tests: records every call and holds completions until deliver() runs them, the
// way a real client hands them to the main loop later. Answers come from the public fields.
class RecordingGameServices : public GameServices {
public:
    struct Call {
        std::string op;    // "submitScore", "unlockAchievement", ...
        std::string id;    // leaderboard, achievement, saved game or setting key
        int64_t value = 0; // score, steps or default
        bool operator==(const Call&) const = default;
    };

    // What the fake answers.
    bool signedIn = false;
    User user;
    bool signInSucceeds = true;
    Status status = Status::Success;
    std::map<std::string, Bytes> savedGames;
    std::map<std::string, int> remoteInts;
    std::vector<ScoreEntry> topScores;

    std::vector<Call> calls;

    // A scripted conflict: the next open hands these two copies to the conflict handler before it
    // completes; the chosen copy's data becomes the saved game's.
    struct Conflict {
        SavedGame original, unmerged;
        std::optional<Bytes> originalData, unmergedData;
    };
    std::optional<Conflict> conflict;
    std::vector<std::string> chosenHandles;  // what conflict handlers chose, in order

    // Runs the completions queued so far, oldest first; returns how many ran.
    size_t deliver() {
        size_t n = 0;
        while (!pending_.empty()) {
            auto fn = std::move(pending_.front());
            pending_.pop_front();
            fn();
            ++n;
        }
        return n;
    }
    size_t pendingCount() const { return pending_.size(); }
    std::vector<Call> callsOf(const std::string& op) const {
        std::vector<Call> out;
        for (const auto& c : calls)
            if (c.op == op) out.push_back(c);
        return out;
    }

    void signIn(std::function<void(bool)> done) override {
        record("signIn");
        later([this, done] {
            signedIn = signInSucceeds;
            if (done) done(signInSucceeds);
        });
    }
    void signOut() override {
        record("signOut");
        signedIn = false;
    }
    bool isSignedIn() const override { return signedIn; }
    std::optional<User> currentUser() const override {
        if (!signedIn) return std::nullopt;
        return user;
    }

    void openSavedGame(const std::string& name, ConflictHandler onConflict,
                       std::function<void(Status, const SavedGame&)> done) override {
        record("openSavedGame", name);
        later([this, name, onConflict, done] {
            if (conflict && onConflict) {
                Conflict c = *conflict;
                conflict.reset();
                struct Resolver : ConflictResolver {
                    std::optional<SavedGame> picked;
                    void chooseMetadata(const SavedGame& g) override { picked = g; }
                } r;
                onConflict(r, c.original, c.originalData, c.unmerged, c.unmergedData);
                if (r.picked) {
                    chosenHandles.push_back(r.picked->handle);
                    const auto& data = r.picked->handle == c.original.handle ? c.originalData : c.unmergedData;
                    savedGames[name] = data.value_or(Bytes{});
                }
            }
            if (done) done(status, SavedGame{name, name, 0});
        });
    }
    void readSavedGame(const SavedGame& game, std::function<void(Status, const Bytes&)> done) override {
        record("readSavedGame", game.name);
        later([this, game, done] {
            if (done) done(status, savedGames[game.name]);
        });
    }
    void commitSavedGame(const SavedGame& game, const Bytes& data, std::function<void(Status, const SavedGame&)> done) override {
        record("commitSavedGame", game.name, static_cast<int64_t>(data.size()));
        later([this, game, data, done] {
            if (status == Status::Success) savedGames[game.name] = data;
            if (done) done(status, game);
        });
    }

    void unlockAchievement(const std::string& id, Done done = {}) override {
        record("unlockAchievement", id);
        finish(done);
    }
    void incrementAchievement(const std::string& id, int steps, Done done = {}) override {
        record("incrementAchievement", id, steps);
        finish(done);
    }
    void submitScore(const std::string& leaderboardId, int64_t score, Done done = {}) override {
        record("submitScore", leaderboardId, score);
        finish(done);
    }
    void loadTopScores(const std::string& leaderboardId, int count,
                       std::function<void(Status, const std::vector<ScoreEntry>&)> done) override {
        record("loadTopScores", leaderboardId, count);
        later([this, done] {
            if (done) done(status, topScores);
        });
    }
    void loadPlayerRank(const std::string& leaderboardId,
                        std::function<void(Status, const std::optional<ScoreEntry>&)> done) override {
        record("loadPlayerRank", leaderboardId);
        later([this, done] {
            if (done) done(status, std::nullopt);
        });
    }
    void getInt(const std::string& key, int defaultValue, std::function<void(int)> done) override {
        record("getInt", key, defaultValue);
        later([this, key, defaultValue, done] {
            auto it = remoteInts.find(key);
            if (done) done(it != remoteInts.end() ? it->second : defaultValue);
        });
    }
    void showAchievementsUI() override { record("showAchievementsUI"); }
    void showLeaderboardUI(const std::string& leaderboardId) override { record("showLeaderboardUI", leaderboardId); }

    // --- Rooms: requests are recorded; tests drive the listener themselves (roomListener()). ----------
    std::optional<Participant> self;
    std::vector<Participant> participants;
    std::vector<Invitation> invitations;
    std::vector<std::pair<bool, Bytes>> sent;  // (reliable, data) of every sendMessageToAll
    InvitationHandler invitationHandler;

    std::shared_ptr<RoomListener> roomListener() const { return listener_.lock(); }

    void createQuickGame(int minOpponents, int maxOpponents, int variant, std::weak_ptr<RoomListener> l) override {
        record("createQuickGame", "", minOpponents * 100 + maxOpponents * 10 + variant);
        listener_ = std::move(l);
    }
    void createWithInvitationScreen(int minOpponents, int maxOpponents, int variant, std::weak_ptr<RoomListener> l) override {
        record("createWithInvitationScreen", "", minOpponents * 100 + maxOpponents * 10 + variant);
        listener_ = std::move(l);
    }
    void acceptFromInbox(std::weak_ptr<RoomListener> l) override {
        record("acceptFromInbox");
        listener_ = std::move(l);
    }
    void acceptInvitation(const std::string& invitationId, std::weak_ptr<RoomListener> l) override {
        record("acceptInvitation", invitationId);
        listener_ = std::move(l);
    }
    void declineInvitation(const std::string& invitationId) override { record("declineInvitation", invitationId); }
    void getAllInvitations(std::function<void(const std::vector<Invitation>&)> done) override {
        record("getAllInvitations");
        later([this, done] {
            if (done) done(invitations);
        });
    }
    void leaveRoom() override { record("leaveRoom"); }
    std::optional<Participant> getSelf() const override { return self; }
    std::vector<Participant> getConnectedParticipants() const override { return participants; }
    void sendMessageToAll(bool reliable, const Bytes& data) override {
        record("sendMessageToAll", std::string(data.begin(), data.end()), reliable ? 1 : 0);
        sent.emplace_back(reliable, data);
    }
    void setInvitationHandler(InvitationHandler handler) override {
        record("setInvitationHandler");
        invitationHandler = std::move(handler);
    }

private:
    void record(const std::string& op, const std::string& id = "", int64_t value = 0) {
        calls.push_back({op, id, value});
    }
    void later(std::function<void()> fn) { pending_.push_back(std::move(fn)); }
    void finish(const Done& done) {
        if (done) later([this, done] { done(status); });
    }
    std::deque<std::function<void()>> pending_;
    std::weak_ptr<RoomListener> listener_;
};

}  // namespace qv
