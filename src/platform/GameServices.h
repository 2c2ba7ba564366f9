#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// The game-service client: sign-in, cloud saved games, achievements, leaderboards, remote settings
// and the service's own screens. One implementation is active at a time (embedded, network, or a test
// fake). Completions of asynchronous calls are delivered on the main loop, never inside the call that
// asked, and each runs exactly once; a call that waits on the network ends in a failure status when its
// time limit passes.
class GameServices {
public:
    // Only Success is told apart by the game; the rest say why for the log.
    enum class Status { Success, Failure, NotSignedIn, TimedOut, NotFound };

    // The signed-in account as the service reports it.
    struct User {
        std::string name;
        std::string id;
        std::string email;
        std::string avatarUrl;  // picture address, empty when the account has none
    };

    // An opened saved game: what commit and conflict resolution refer to.
    struct SavedGame {
        std::string name;
        std::string handle;         // the service's identifier of this copy
        int64_t modifiedUnixMs = 0;
    };

    // Handed to the conflict handler; exactly one choose call keeps that copy and drops the other.
    class ConflictResolver {
    public:
        virtual ~ConflictResolver() = default;
        // Keeps the copy with this metadata.
        virtual void chooseMetadata(const SavedGame& chosen) = 0;
    };

    using Bytes = std::vector<uint8_t>;
    using Done = std::function<void(Status)>;
    // (resolver, original, originalData, unmerged, unmergedData): two conflicting cloud copies; the data
    // of a copy is absent when the service could not fetch it.
    using ConflictHandler = std::function<void(ConflictResolver&, const SavedGame&, const std::optional<Bytes>&,
                                               const SavedGame&, const std::optional<Bytes>&)>;

    struct ScoreEntry {
        std::string playerName;
        std::string playerId;
        int64_t score = 0;
        int64_t rank = 0;  // 1 is the top
    };

    virtual ~GameServices() = default;

    // The active client, or null before the app has chosen one.
    static GameServices* instance();
    // Makes `services` the active client (null: none).
    static void setInstance(std::shared_ptr<GameServices> services);

    // --- Sign-in -------------------------------------------------------------------------------------
    // Interactive sign-in; done(true) once signed in, done(false) on failure or cancel.
    virtual void signIn(std::function<void(bool)> done) = 0;
    // Ends the session at once.
    virtual void signOut() = 0;
    // Whether a user is signed in now.
    virtual bool isSignedIn() const = 0;
    // The signed-in user, or none.
    virtual std::optional<User> currentUser() const = 0;

    // --- Saved games ---------------------------------------------------------------------------------
    // Opens (creating when new) the named saved game with manual conflict resolution: onConflict runs,
    // possibly more than once, while the service holds conflicting copies; done gets the opened game.
    virtual void openSavedGame(const std::string& name, ConflictHandler onConflict,
                               std::function<void(Status, const SavedGame&)> done) = 0;
    // The bytes last committed to an opened game (empty for a new one).
    virtual void readSavedGame(const SavedGame& game, std::function<void(Status, const Bytes&)> done) = 0;
    // Replaces an opened game's data; no cover image, description or played time is set.
    virtual void commitSavedGame(const SavedGame& game, const Bytes& data,
                                 std::function<void(Status, const SavedGame&)> done) = 0;

    // --- Achievements --------------------------------------------------------------------------------
    // Reports full progress on an achievement.
    virtual void unlockAchievement(const std::string& id, Done done = {}) = 0;
    // Adds steps to an incremental achievement.
    virtual void incrementAchievement(const std::string& id, int steps, Done done = {}) = 0;

    // --- Leaderboards --------------------------------------------------------------------------------
    // Submits a score; the board keeps each player's best.
    virtual void submitScore(const std::string& leaderboardId, int64_t score, Done done = {}) = 0;
    // The best `count` entries, best first.
    virtual void loadTopScores(const std::string& leaderboardId, int count,
                               std::function<void(Status, const std::vector<ScoreEntry>&)> done) = 0;
    // The signed-in player's own entry, or none when the player has no score there.
    virtual void loadPlayerRank(const std::string& leaderboardId,
                                std::function<void(Status, const std::optional<ScoreEntry>&)> done) = 0;

    // --- Remote settings -----------------------------------------------------------------------------
    // The remote integer under `key`, or `defaultValue` when the service holds none or cannot be reached.
    virtual void getInt(const std::string& key, int defaultValue, std::function<void(int)> done) = 0;

    // --- Service screens -----------------------------------------------------------------------------
    // The service's achievements screen.
    virtual void showAchievementsUI() = 0;
    // The service's screen of one leaderboard.
    virtual void showLeaderboardUI(const std::string& leaderboardId) = 0;

    // --- Rooms ---------------------------------------------------------------------------------------
    // TODO(online): real-time two-player rooms — quick match, friend invitation, invitation inbox,
    // accept and decline, pending invitations, leave, participants, reliable messages to all, with a
    // room listener and an invitation handler; and the invitation screens.
};

}  // namespace qv
