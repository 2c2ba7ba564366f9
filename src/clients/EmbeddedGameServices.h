#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/GameServices.h"
#include "services/ServiceCore.h"

namespace qv {

// The default game service: the services core run in-process on "<data folder>/services.db", with one
// local account on this device. The first sign-in asks for a player name (and an optional e-mail) in the
// client's own dialog; later sign-ins go through at once. Completions are delivered by the main-loop
// dispatcher in a later frame, each once. When the database cannot be opened every call fails cleanly.
//
//     GameServices::setInstance(std::make_shared<EmbeddedGameServices>(Application::persistentDataPath()));
class EmbeddedGameServices : public GameServices {
public:
    static constexpr const char* kDatabaseFile = "services.db";

    explicit EmbeddedGameServices(const std::string& dataDir);
    // With the core's options (a test clock) and the folder of the definition files.
    EmbeddedGameServices(const std::string& dataDir, services::ServiceCore::Options options,
                         const std::string& contentDir);
    ~EmbeddedGameServices() override;

    // Whether the database opened; openError() says why not.
    bool available() const;
    const std::string& openError() const;
    // The core, for tools and tests; null when unavailable.
    std::shared_ptr<services::ServiceCore> core() const;
    // The PictureStore key of an account's picture, as User::avatarUrl carries it after "picture:".
    static std::string pictureKey(const std::string& accountId);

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

    void showAchievementsUI() override;
    void showLeaderboardUI(const std::string& leaderboardId) override;

    // Rooms: no other player can reach this device, so a quick match waits for a peer that never comes
    // (the robot stand-in takes over), and invitations, the friend screen and the inbox find nobody.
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
