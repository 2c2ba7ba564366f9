#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clients/ServiceConnection.h"
#include "platform/GameServices.h"

namespace qv {

// The game service over the network: talks to a qorvex-services server (docs/services.md) on a thread
// of its own and delivers every completion and room event on the main loop, in a later frame, once.
// The first sign-in on a device asks for a player name in the sign-in dialog and makes an account;
// its id and device key are kept in "<data folder>/network-account.json", so later sign-ins go
// through at once. Every request has a time limit (TimedOut); a lost connection fails what is
// outstanding, ends the room (peers disconnected, then OnLeftRoom; or OnRoomConnected(false) while a
// room was being made) and is opened again by the next request.
//
//     GameServices::setInstance(std::make_shared<NetworkGameServices>("127.0.0.1", 49172, dataDir));
class NetworkGameServices : public GameServices {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{10000};

    // `security.tls`: TLS, the server's certificate checked (ServiceConnection::Security); a certificate
    // that does not check out fails the sign-in with its reason in the log and the sign-in dialog.
    NetworkGameServices(const std::string& host, uint16_t port, const std::string& dataDir,
                        std::chrono::milliseconds timeLimit = kDefaultTimeLimit, ServiceConnection::Security security = {});
    // The nodes of one cluster: each new connection tries them in turn (docs/deployment.md).
    NetworkGameServices(const std::vector<std::pair<std::string, uint16_t>>& servers, const std::string& dataDir,
                        std::chrono::milliseconds timeLimit = kDefaultTimeLimit, ServiceConnection::Security security = {});
    ~NetworkGameServices() override;

    // "HOST:PORT" or "tls://HOST:PORT" (a [v6] host in brackets) into host and port; none when malformed.
    static std::optional<std::pair<std::string, uint16_t>> parseAddress(const std::string& address);
    // "HOST:PORT,HOST:PORT,…" (the nodes of one cluster; all tls:// or none); none when any is malformed.
    static std::optional<std::vector<std::pair<std::string, uint16_t>>> parseAddresses(const std::string& list);
    // Whether the address asks for TLS ("tls://").
    static bool isTlsAddress(const std::string& address);
    // Closes the connection as a lost network would (tests, diagnostics).
    void dropConnection();

    void signIn(std::function<void(bool)> done) override;
    void signOut() override;
    bool isSignedIn() const override;
    std::optional<User> currentUser() const override;

    void openSavedGame(const std::string& name, ConflictHandler onConflict,
                       std::function<void(Status, const SavedGame&)> done) override;
    void readSavedGame(const SavedGame& game, std::function<void(Status, const Bytes&)> done) override;
    void commitSavedGame(const SavedGame& game, const Bytes& data,
                         std::function<void(Status, const SavedGame&)> done) override;

    void unlockAchievement(const std::string& id, Done done = {}) override;
    void incrementAchievement(const std::string& id, int steps, Done done = {}) override;

    void submitScore(const std::string& leaderboardId, int64_t score, Done done = {}) override;
    void loadTopScores(const std::string& leaderboardId, int count,
                       std::function<void(Status, const std::vector<ScoreEntry>&)> done) override;
    void loadPlayerRank(const std::string& leaderboardId,
                        std::function<void(Status, const std::optional<ScoreEntry>&)> done) override;

    void getInt(const std::string& key, int defaultValue, std::function<void(int)> done) override;

    bool offersDaily() const override;
    void dailyStart(DailyDone done) override;
    void dailyGuess(const std::string& day, const std::string& guess, DailyDone done) override;
    void dailyConcede(const std::string& day, DailyDone done) override;

    bool refereesDuels() const override;
    void duelNumber(const std::string& digits, Done done) override;
    void duelGuess(const std::string& guess, std::function<void(Status, const std::string&)> done) override;
    void duelAbility(int ability, const std::vector<int>& found,
                     std::function<void(Status, const DuelAbilityAnswer&)> done) override;
    void duelResume(std::function<void(Status, const DuelState&)> done) override;

    void showAchievementsUI() override;
    void showLeaderboardUI(const std::string& leaderboardId) override;

    void createQuickGame(int minOpponents, int maxOpponents, int variant, std::weak_ptr<RoomListener> listener) override;
    void createWithInvitationScreen(int minOpponents, int maxOpponents, int variant,
                                    std::weak_ptr<RoomListener> listener) override;
    void acceptFromInbox(std::weak_ptr<RoomListener> listener) override;
    void acceptInvitation(const std::string& invitationId, std::weak_ptr<RoomListener> listener) override;
    void declineInvitation(const std::string& invitationId) override;
    void getAllInvitations(std::function<void(const std::vector<Invitation>&)> done) override;
    void leaveRoom() override;
    std::optional<Participant> getSelf() const override;
    std::vector<Participant> getConnectedParticipants() const override;
    void sendMessageToAll(bool reliable, const Bytes& data) override;
    void setInvitationHandler(InvitationHandler handler) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace qv
