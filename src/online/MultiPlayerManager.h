#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Persistent.h"
#include "engine/Event.h"
#include "engine/Ref.h"
#include "platform/GameServices.h"
#include "game/rules/DuelLink.h"
#include "online/RefereedDuel.h"

namespace qv {

// The online duel manager: asks the game service for a room (quick match, invitations), follows the
// room's life, decides who moves first, enters the duel level, and carries the duel messages between
// the two devices. One instance for the whole run; against the robot stand-in it sends nothing.
class MultiPlayerManager : public Persistent<MultiPlayerManager>, public DuelLink {
public:
    using Participant = GameServices::Participant;
    using Invitation = GameServices::Invitation;
    static constexpr const char* kObjectName = "MultiPlayerManager";
    using Persistent<MultiPlayerManager>::instance;
    using Persistent<MultiPlayerManager>::setInstance;

    // --- Notification lists ----------------------------------------------------------------------------
    Event<std::vector<int>> _hiddenNumberChangeSubmitCallback;           // the opponent's hidden number
    Event<const std::string&, int, int> _opponentTurnFinishedCallback;   // (guess, correct, misplaced)
    Event<> _roomJoinedCallback;        // the room is connected with its peer, just before the duel level
    Event<> _roomLeftCallback;          // this device left the room (keeps its listeners)
    Event<> _roomConnectedCallback;     // every room set-up progress report
    Event<> _partyDisconnectedCallback; // the peer left or disconnected
    Event<> _serviceLostCallback;       // this device lost the game service while in the room
    Event<int> _peerAbilityUsedCallback;    // the opponent used an ability (0 Reveal … 4 Stall)
    Event<const RefereeNews&> _refereeNewsCallback;  // a refereed duel: time-outs, the result, a resume

    // --- State -----------------------------------------------------------------------------------------
    // Where this device's room is. One value, changed only by the room requests and notifications below.
    enum class RoomState {
        Idle,           // no room asked for, or the last request's end has been taken in
        Asked,          // a room is being set up; a failure is reported to the player
        AskedOnScreen,  // the same through an invitation screen, whose cancelling ends in a failure: it just leaves
        Found,          // the peer is there; the room is finishing its set-up
        Connected,      // the room is set up with its peer: the duel runs
        Failed,         // the request found no room; the waiting room reports it once (failureShown)
        Leaving,        // this device asked to leave before a peer came
        LeavingDuel,    // this device asked to leave a duel: still connected until the room is gone
        Left,           // the room is gone
    };
    // The start of a duel waits for both sides to be ready.
    enum class ReadyState { Neither, Player, Opponent, Both };

    RoomState roomState() const { return room_; }
    ReadyState readyState() const { return ready_; }
    bool playerReady() const { return ready_ == ReadyState::Player || ready_ == ReadyState::Both; }
    bool opponentReady() const { return ready_ == ReadyState::Opponent || ready_ == ReadyState::Both; }
    // The request's card shows while a room is being set up and while it is being left.
    bool waitingRoomOpen() const {
        return room_ == RoomState::Asked || room_ == RoomState::AskedOnScreen || room_ == RoomState::Found ||
               room_ == RoomState::Leaving;
    }
    bool leavingOrLeft() const {
        return room_ == RoomState::Leaving || room_ == RoomState::LeavingDuel || room_ == RoomState::Left;
    }
    // The waiting room has shown the failure: the next request starts afresh.
    void failureShown() {
        if (room_ == RoomState::Failed) room_ = RoomState::Idle;
    }
    // The match-making wait ran out: the duel is against the robot stand-in (the room is left next).
    void startRobotDuel() { robot_ = true; }
    // A robot duel left before its end (a campaign level starts): the next level is no duel.
    void dropRobotDuel() { robot_ = false; }

    int opponentMedalCount = 0;
    // The duel result cards show the peer's medals as it sent them.
    int opponentMedals() const override { return opponentMedalCount; }
    int invitationsCount = 0;
    std::optional<Participant> myself;
    std::optional<Participant> opponent;
    std::string OpponentAvatar;  // picture name in the PictureStore, empty for none
    std::string PlayerAvatar;    // picture name in the PictureStore, empty for none
    std::vector<Participant> party;

    // Message kinds.
    static constexpr const char* guessData = "Guess";
    static constexpr const char* correctData = "Correct";
    static constexpr const char* misplacedData = "Misplaced";
    static constexpr const char* abilityUsedData = "Ability";
    static constexpr const char* hiddenNumberData = "HiddenNumber";
    static constexpr const char* avatarData = "Avatar";
    static constexpr const char* medalsData = "Medal";

    // --- Messages --------------------------------------------------------------------------------------
    static std::string encodeData(const std::string& dataKind, const std::string& data);
    static std::string decodeData(const std::string& dataKind, const std::string& text);
    void SendTurnInfo(const std::string& guess, int correct, int misplaced);
    void SendHiddenNumberInfo(const std::string& hiddenNumber);
    void SendAbilityUsedInfo(int used);
    void SendAvatarInfo(const std::string& avatarUrl);
    void SendMedalInfo(int medals);
    void SendTimedOut();
    void playerIsReady();
    // The peer said it is ready ("Ready").
    void opponentIsReady();
    void OnRealTimeMessageReceived(bool isReliable, const std::string& senderId, const GameServices::Bytes& data);

    // --- Rooms -----------------------------------------------------------------------------------------
    void QuickMatch();
    void InviteFriend();
    // From the invites screen a cancelled inbox only leaves (quietFailure); from the label it is reported.
    void acceptInvitationsFromInbox(bool quietFailure = false);
    void acceptInvitation(const Invitation& invitation);
    void declineInvitation(const Invitation& invitation);
    void getInvites();
    void enterPVPLevel();
    const std::string& getOpponentsAvatar() const { return OpponentAvatar; }
    void setPlayerAvatar(const std::string& avatarURL);
    void setOpponentsAvatar(const std::string& avatarURL);
    void sendAvatarToOpponents();
    // Room notifications (the service's room listener forwards them here).
    void OnRoomSetupProgress(float progress);
    void OnPeersConnected(const std::vector<std::string>& participantIds);
    void OnRoomConnected(bool success);
    void OnParticipantLeft(const Participant& participant);
    void OnPeersDisconnected(const std::vector<std::string>& participantIds);
    void OnLeftRoom();
    void OnServiceLost();
    void OnDuelEvent(const GameServices::DuelEvent& event) { duel_.onEvent(event); }
    // The pre-match countdown is over: a refereed duel's number goes to the server now, once.
    void matchStarting();
    // This room's refereed duel (inactive when the server does not referee, or against the robot).
    const RefereedDuel& refereedDuel() const { return duel_; }

    // --- DuelLink: what levels need --------------------------------------------------------------------
    bool isRobot() const override { return robot_; }
    bool isConnected() const override {
        return room_ == RoomState::Found || room_ == RoomState::Connected || room_ == RoomState::LeavingDuel;
    }
    void sendHiddenNumber(const std::string& digits) override { SendHiddenNumberInfo(digits); }
    void subscribeLevel(Level& level) override;
    // A duel is asked for or running (a failed or left room leaves no duel behind for the next level).
    bool isMultiplayer() const override {
        return robot_ || isConnected() || room_ == RoomState::Asked || room_ == RoomState::AskedOnScreen;
    }
    bool goFirst() const override { return movesFirst_; }
    void sendGuess(const std::string& guess, int correct, int misplaced) override { SendTurnInfo(guess, correct, misplaced); }
    void sendTimedOut() override { SendTimedOut(); }
    void leaveRoom() override;
    void endRobotDuel() override;
    void sendAbilityUsed(int ability) override { SendAbilityUsedInfo(ability); }
    void onAbilityUsed(const Lifetime* owner, std::function<void(int)> fn) override;
    void onPartyDisconnected(const Lifetime* owner, std::function<void()> fn) override;
    void onServiceLost(const Lifetime* owner, std::function<void()> fn) override;
    bool refereed() const override { return !robot_ && duel_.active(); }
    bool held() const override { return refereed() && duel_.held(); }
    void markGuess(const std::string& digits, std::function<void(std::optional<std::pair<int, int>>)> answer) override {
        duel_.markGuess(digits, std::move(answer));
    }
    void askAbility(int ability, const std::vector<int>& found, std::function<void(std::vector<int>)> answer) override {
        duel_.askAbility(ability, found, std::move(answer));
    }
    void onRefereeNews(const Lifetime* owner, std::function<void(const RefereeNews&)> fn) override;

    const char* kindName() const override { return "MultiPlayerManager"; }

protected:
    void awake() override;
    void update() override { duel_.tick(); }
    void onDestroy() override;

private:
    void send(const std::string& text);
    // What every room request does first: forget the last room's outcome; the client, or null after
    // reporting a failed room when there is none.
    GameServices* beginRoomRequest(RoomState asked);
    static constexpr double kAvatarWaitSeconds = 10;
    Task downloadAvatar(std::string address, bool own);
    std::shared_ptr<GameServices::RoomListener> listener_;
    RoomState room_ = RoomState::Idle;
    ReadyState ready_ = ReadyState::Neither;
    bool robot_ = false;       // the opponent is the robot stand-in (suppresses all sending); kept when a room goes
    bool movesFirst_ = true;   // the greatest participant id moves first
    bool serviceLost_ = false; // the room ended with this device's connection to the service
    RefereedDuel duel_{{
        [this](const std::string& g, int b, int k) { _opponentTurnFinishedCallback.invoke(g, b, k); },
        [this](int a) { _peerAbilityUsedCallback.invoke(a); },
        [this](const RefereeNews& n) { _refereeNewsCallback.invoke(n); },
        [this] { leaveRoom(); },
    }};
};

}  // namespace qv
