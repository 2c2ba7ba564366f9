#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ServiceSlot.h"

namespace qv {

// The game-service client: sign-in, cloud saved games, achievements, leaderboards, remote settings,
// real-time rooms and the service's own screens. One implementation is active at a time (embedded, network, or a test
// fake). Completions of asynchronous calls are delivered on the main loop, never inside the call that
// asked, and each runs exactly once; a call that waits on the network ends in a failure status when its
// time limit passes.
class GameServices : public ServiceSlot<GameServices> {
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

    // instance(): the active client, or null before the app has chosen one; setInstance (null: none).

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

    // --- The server's daily challenge (docs/daily.md) ----------------------------------------------
    // Where a server holds the day's number: the game sends it guesses and never learns the number
    // before the attempt ends. A service without one (the embedded one, an older server) offers none,
    // and the game plays the offline daily.
    struct DailyAnswer {
        enum class Outcome { Ok, AlreadyPlayed, Refused } outcome = Outcome::Refused;
        std::string day;
        int length = 0;
        struct Line {
            std::string guess;
            int correct = 0;
            int misplaced = 0;
        };
        std::vector<Line> lines;  // the attempt's guesses so far, the newest last
        bool ended = false;
        bool won = false;
        std::string number;  // once ended
        double seconds = 0;
    };
    using DailyDone = std::function<void(const DailyAnswer&)>;
    // Whether the signed-in service holds the daily challenge.
    virtual bool offersDaily() const { return false; }
    // Today's attempt: its day, length and guesses so far (AlreadyPlayed once it has ended). The game
    // asks only where offersDaily(); a service that offers none answers Refused at once.
    virtual void dailyStart(DailyDone done) {
        if (done) done({});
    }
    // One guess of `day`'s attempt, marked by the server: its counts are the last line.
    virtual void dailyGuess(const std::string& day, const std::string& guess, DailyDone done) {
        (void)day, (void)guess;
        if (done) done({});
    }
    // Gives the attempt up: it ends lost, and the answer holds the number.
    virtual void dailyConcede(const std::string& day, DailyDone done) {
        (void)day;
        if (done) done({});
    }

    // --- Refereed duels (docs/services.md) ---------------------------------------------------------
    // Where the server referees a room's duel, each side's hidden number goes to the server alone, guesses
    // are marked there, turn times run on its clock and it decides the result; the devices hear events.
    // A service that does not referee (the embedded one, a server of protocol 1) offers none, and the duel
    // is played between the two devices with relayed messages.
    struct DuelEvent {
        enum class Kind {
            Started,       // both numbers are in: `turn`, `turnMs`
            Guess,         // a guess was marked: `by`, `guess`, `correct`, `misplaced`, and `turn`, `turnMs` unless it won
            Turn,          // the turn time ran out: `timedOut`, then `turn`, `turnMs`
            Ability,       // the opponent used an ability (`ability`); never its answer
            OpponentAway,  // the opponent's connection closed: it has `graceMs` to come back
            OpponentBack,
            Ended,         // the server decided: `result`, `reason`, `numbers`, and `rating`, `ratingChange` when stored
            Void,          // the node that held the duel failed: nobody wins, nothing is booked
            Lost,          // this device's own connection to the server closed while the duel ran
        } kind = Kind::Started;
        std::string by, guess, turn, timedOut, result, reason;
        int correct = 0, misplaced = 0, ability = 0;
        int64_t turnMs = 0, graceMs = 0;
        std::vector<std::pair<std::string, std::string>> numbers;  // (participant id, number), at the end
        std::optional<int> rating, ratingChange;
        std::optional<int> coins;  // Ended: what the one told books (absent from a server that does not say)
        bool medal = false;        // Ended: one medal to book
    };
    // What abilities that need the opponent's number learn from the server.
    struct DuelAbilityAnswer {
        int position = -1, digit = 0;  // Reveal
        std::vector<int> digits;       // Scout: the distinct digits, ascending
        int index1 = -1, index2 = -1, difference = 0;  // Link
    };
    // The duel as the server holds it, for a device that comes back.
    struct DuelState {
        std::string self, opponent, turn;
        int64_t turnMs = 0;
        std::optional<int64_t> opponentAwayMs;
        struct Line {
            std::string by, guess;
            int correct = 0, misplaced = 0;
            bool timedOut = false;
        };
        std::vector<Line> guesses;  // oldest first
    };
    // Whether the signed-in server referees duels (its greeting's protocol 2).
    virtual bool refereesDuels() const { return false; }
    // The player's own hidden number, once a duel.
    virtual void duelNumber(const std::string& digits, Done done) {
        (void)digits;
        if (done) done(Status::Failure);
    }
    // One guess; the counts come with the Guess event to both players. `wire`: the server's status word.
    virtual void duelGuess(const std::string& guess, std::function<void(Status, const std::string& wire)> done) {
        (void)guess;
        if (done) done(Status::Failure, "");
    }
    // Reveal (0), Scout (1), Link (2) answered from the opponent's number; Freeze (3), Stall (4) announced.
    // `found`: positions the player holds already, which Reveal and Link never draw.
    virtual void duelAbility(int ability, const std::vector<int>& found, std::function<void(Status, const DuelAbilityAnswer&)> done) {
        (void)ability, (void)found;
        if (done) done(Status::Failure, {});
    }
    // Back after a lost connection: the running duel as the server holds it (NotFound: none is running).
    virtual void duelResume(std::function<void(Status, const DuelState&)> done) {
        if (done) done(Status::Failure, {});
    }

    // --- Service screens -----------------------------------------------------------------------------
    // The service's achievements screen.
    virtual void showAchievementsUI() = 0;
    // The service's screen of one leaderboard.
    virtual void showLeaderboardUI(const std::string& leaderboardId) = 0;

    // --- Rooms ---------------------------------------------------------------------------------------
    // Real-time rooms of two players (quick match, friend invitations), with reliable messages.

    // One player in a room.
    struct Participant {
        std::string participantId;  // unique within the room; the order of ids decides who moves first
        std::string displayName;
        // The participant's player record; absent for a player the service knows nothing about.
        struct Player {
            std::string playerId;
            std::string avatarUrl;  // picture address; empty when the player has none
        };
        std::optional<Player> player;
    };

    // A pending invitation of the signed-in user to a room.
    struct Invitation {
        std::string invitationId;
        std::optional<Participant> inviter;  // absent when the service does not say who invited
    };

    // The room's life as the service reports it. Every call comes on the main loop, never inside the
    // request that caused it. The service keeps only a weak reference: a listener that is gone is skipped.
    class RoomListener {
    public:
        virtual ~RoomListener() = default;
        // Set-up progress, 0-100 (called at least once before OnRoomConnected unless the request fails).
        virtual void OnRoomSetupProgress(float progress) = 0;
        virtual void OnPeersConnected(const std::vector<std::string>& participantIds) = 0;
        // The room is complete and every participant connected (true), or it could not be made (false).
        virtual void OnRoomConnected(bool success) = 0;
        virtual void OnParticipantLeft(const Participant& participant) = 0;
        virtual void OnPeersDisconnected(const std::vector<std::string>& participantIds) = 0;
        // This device has left the room (after leaveRoom, or when the service closed it).
        virtual void OnLeftRoom() = 0;
        // The connection to the game service itself was lost while the room was connected; told just
        // before OnPeersDisconnected and OnLeftRoom, so a duel can tell it from the peer leaving.
        virtual void OnServiceLost() {}
        virtual void OnRealTimeMessageReceived(bool isReliable, const std::string& senderId, const Bytes& data) = 0;
        // A refereed duel's event; it comes whether or not the room is still there (the duel outlives it).
        virtual void OnDuelEvent(const DuelEvent&) {}
    };
    // (invitation, shouldAutoAccept): an invitation arrived; shouldAutoAccept when the player already
    // accepted it outside the game.
    using InvitationHandler = std::function<void(const Invitation&, bool)>;

    // Quick match with random opponents; the listener hears the room's life.
    virtual void createQuickGame(int minOpponents, int maxOpponents, int variant,
                                 std::weak_ptr<RoomListener> listener) = 0;
    // Shows the service's friend-selection screen and makes a room with the players chosen there
    // (cancelling the screen ends in OnRoomConnected(false)).
    virtual void createWithInvitationScreen(int minOpponents, int maxOpponents, int variant,
                                            std::weak_ptr<RoomListener> listener) = 0;
    // Shows the service's invitation inbox and joins the room of the invitation picked there
    // (cancelling ends in OnRoomConnected(false)).
    virtual void acceptFromInbox(std::weak_ptr<RoomListener> listener) = 0;
    virtual void acceptInvitation(const std::string& invitationId, std::weak_ptr<RoomListener> listener) = 0;
    virtual void declineInvitation(const std::string& invitationId) = 0;
    // Every pending invitation of the signed-in user (none when signed out or unreachable).
    virtual void getAllInvitations(std::function<void(const std::vector<Invitation>&)> done) = 0;
    // Leaves the current room or cancels the request under way; OnLeftRoom follows (also when there
    // was no room).
    virtual void leaveRoom() = 0;
    // This device's participant in the current room, or none.
    virtual std::optional<Participant> getSelf() const = 0;
    // The room's connected participants, this device included, in the service's order.
    virtual std::vector<Participant> getConnectedParticipants() const = 0;
    // Sends `data` to every other participant of the current room; reliable messages arrive once and
    // in order. Nothing is reported back.
    virtual void sendMessageToAll(bool reliable, const Bytes& data) = 0;
    // Called for every invitation that arrives; the handler set last is the one used.
    virtual void setInvitationHandler(InvitationHandler handler) = 0;
};

}  // namespace qv
