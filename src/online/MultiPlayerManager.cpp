#include "online/MultiPlayerManager.h"

#include <algorithm>
#include <charconv>

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "game/profile/Player.h"
#include "game/rules/GameUtils.h"
#include "game/rules/Level.h"
#include "game/rules/LevelManager.h"
#include "game/rules/OnlineDuel.h"
#include "online/BackNavigation.h"
#include "ui/PictureStore.h"

namespace qv {

namespace {

// The service holds only a weak reference to its room listener; this one lives as long as the manager
// and hands every notification on to it (and nothing once the manager is gone).
class RoomForwarder : public GameServices::RoomListener {
public:
    explicit RoomForwarder(MultiPlayerManager* m) : manager_(m) {}
    void OnRoomSetupProgress(float progress) override {
        if (auto* m = manager_.get()) m->OnRoomSetupProgress(progress);
    }
    void OnPeersConnected(const std::vector<std::string>& ids) override {
        if (auto* m = manager_.get()) m->OnPeersConnected(ids);
    }
    void OnRoomConnected(bool success) override {
        if (auto* m = manager_.get()) m->OnRoomConnected(success);
    }
    void OnParticipantLeft(const GameServices::Participant& p) override {
        if (auto* m = manager_.get()) m->OnParticipantLeft(p);
    }
    void OnPeersDisconnected(const std::vector<std::string>& ids) override {
        if (auto* m = manager_.get()) m->OnPeersDisconnected(ids);
    }
    void OnLeftRoom() override {
        if (auto* m = manager_.get()) m->OnLeftRoom();
    }
    void OnServiceLost() override {
        if (auto* m = manager_.get()) m->OnServiceLost();
    }
    void OnRealTimeMessageReceived(bool reliable, const std::string& sender, const GameServices::Bytes& data) override {
        if (auto* m = manager_.get()) m->OnRealTimeMessageReceived(reliable, sender, data);
    }
    void OnDuelEvent(const GameServices::DuelEvent& e) override {
        if (auto* m = manager_.get()) m->OnDuelEvent(e);
    }

private:
    Ref<MultiPlayerManager> manager_;
};

std::string tagOf(const std::string& kind) { return "<" + kind + ">"; }

// A field is there when its tag opens and closes it.
bool hasField(const std::string& kind, const std::string& text) {
    const std::string t = tagOf(kind);
    const size_t first = text.find(t);
    return first != std::string::npos && text.rfind(t) != first;
}

// A count as the peer writes it: decimal digits only, small enough for an int.
std::optional<int> parseCount(const std::string& s) {
    if (s.empty() || s.size() > 9) return std::nullopt;
    if (!std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

constexpr int kAbilityCount = 5;            // Reveal … Stall
constexpr const char* kPicturePrefix = "picture:";

}  // namespace

void MultiPlayerManager::awake() {
    if (!claim()) return;
    GameObject::dontDestroyOnLoad(gameObject());
    listener_ = std::make_shared<RoomForwarder>(this);
    DuelLink::setInstance(this);
}

void MultiPlayerManager::onDestroy() {
    if (DuelLink::instance() == this) DuelLink::setInstance(nullptr);
    release();
    listener_.reset();
}

// --- Messages ----------------------------------------------------------------------------------------

std::string MultiPlayerManager::encodeData(const std::string& dataKind, const std::string& data) {
    const std::string t = tagOf(dataKind);
    return t + data + t;
}

std::string MultiPlayerManager::decodeData(const std::string& dataKind, const std::string& text) {
    const std::string t = tagOf(dataKind);
    const size_t i = text.find(t);
    if (i == std::string::npos) return {};
    const size_t j = text.rfind(t);
    std::string piece = text.substr(i, j - i);
    for (size_t p = piece.find(t); p != std::string::npos; p = piece.find(t)) piece.erase(p, t.size());
    return piece;
}

void MultiPlayerManager::send(const std::string& text) {
    GameServices* gs = GameServices::instance();
    if (!gs) {
        Debug::log("No game-services client to send a duel message");
        return;
    }
    gs->sendMessageToAll(true, GameServices::Bytes(text.begin(), text.end()));
}

void MultiPlayerManager::SendTurnInfo(const std::string& guess, int correct, int misplaced) {
    if (robot_ || refereed()) return;  // the referee tells the peer
    send(encodeData(guessData, guess) + encodeData(correctData, std::to_string(correct)) +
         encodeData(misplacedData, std::to_string(misplaced)));
}

void MultiPlayerManager::SendHiddenNumberInfo(const std::string& hiddenNumber) {
    // A refereed duel's number goes to the server alone, once, as the match starts (matchStarting).
    if (robot_ || !isConnected() || refereed()) return;
    send(encodeData(hiddenNumberData, hiddenNumber));
}

void MultiPlayerManager::SendAbilityUsedInfo(int used) {
    if (robot_) return;
    if (refereed()) return duel_.announce(used);
    send(encodeData(abilityUsedData, std::to_string(used)));
}

void MultiPlayerManager::SendAvatarInfo(const std::string& avatarUrl) {
    if (robot_) return;
    send(encodeData(avatarData, avatarUrl));
}

void MultiPlayerManager::SendMedalInfo(int medals) {
    if (robot_) return;
    send(encodeData(medalsData, std::to_string(medals)));
}

void MultiPlayerManager::SendTimedOut() {
    if (robot_ || refereed()) return;  // the referee's clock passes the turn
    send("TTO");
}

void MultiPlayerManager::playerIsReady() {
    if (robot_) {
        ready_ = ReadyState::Both;
        return;
    }
    ready_ = opponentReady() ? ReadyState::Both : ReadyState::Player;
    send("Ready");
}

void MultiPlayerManager::opponentIsReady() { ready_ = playerReady() ? ReadyState::Both : ReadyState::Opponent; }

void MultiPlayerManager::OnRealTimeMessageReceived(bool isReliable, const std::string&, const GameServices::Bytes& data) {
    if (!isReliable) return;
    std::string text;
    text.reserve(data.size());
    for (uint8_t b : data) text += b < 128 ? static_cast<char>(b) : '?';
    Debug::log(text);

    if (startsWith(text, tagOf(hiddenNumberData))) {
        if (duel_.active() && !duel_.running()) {
            // The peer's game plays the duel by relay (it predates refereeing): so does this one.
            duel_.fallBack();
            if (auto lvl = levelManager().currentLevel) SendHiddenNumberInfo(GameUtils::convertNumberListToString(lvl->playerNumber));
        }
        if (refereed()) return;  // a refereed duel takes no number from the peer
        const std::string digits = decodeData(hiddenNumberData, text);
        auto number = GameUtils::convertNumberStringToList(digits);
        if (!hasField(hiddenNumberData, text) || !number || number->empty()) return;
        _hiddenNumberChangeSubmitCallback.invoke(*number);
        Debug::log(digits);
    } else if (startsWith(text, tagOf(guessData))) {
        if (_opponentTurnFinishedCallback.empty() || refereed()) return;
        if (!hasField(guessData, text)) return;
        const std::string guess = decodeData(guessData, text);
        const std::string b = decodeData(correctData, text), k = decodeData(misplacedData, text);
        Debug::log(b);
        Debug::log(k);
        auto correct = parseCount(b), misplaced = parseCount(k);
        if (!correct || !misplaced) return;
        _opponentTurnFinishedCallback.invoke(guess, *correct, *misplaced);
    } else if (text == "Ready") {
        opponentIsReady();
    } else if (text == "TTO") {
        if (!refereed()) _opponentTurnFinishedCallback.invoke("TTO", 0, 0);
    } else if (startsWith(text, tagOf(avatarData))) {
        const std::string address = decodeData(avatarData, text);
        Debug::log("Avatar recieved=" + address);
        setOpponentsAvatar(address);
    } else if (startsWith(text, tagOf(abilityUsedData))) {
        Debug::log("Ability used=" + text);
        if (refereed()) return;  // the referee says which
        auto used = parseCount(decodeData(abilityUsedData, text));
        // Only the five abilities exist; another number would name nothing the listeners know.
        if (!used || *used >= kAbilityCount) return;
        _peerAbilityUsedCallback.invoke(*used);
    } else if (startsWith(text, tagOf(medalsData))) {
        if (auto medals = parseCount(decodeData(medalsData, text))) opponentMedalCount = *medals;
    }
}

// --- Rooms -------------------------------------------------------------------------------------------

GameServices* MultiPlayerManager::beginRoomRequest(RoomState asked) {
    room_ = asked;   // an older failure or left room is not this request's
    robot_ = false;  // nor is a robot duel left without its end (the fallback sets it again)
    GameServices* gs = GameServices::instance();
    if (!gs) {
        Debug::log("No game-services client for a room");
        OnRoomConnected(false);
    }
    return gs;
}

void MultiPlayerManager::QuickMatch() {
    GameServices* gs = GameServices::instance();
    const bool signedIn = gs && gs->isSignedIn();
    Debug::log(std::string("Internet Connection:") + (signedIn ? "True" : "False") + "State" +
               (signedIn ? "Online" : "Offline"));
    if (!beginRoomRequest(RoomState::Asked)) return;
    gs->createQuickGame(1, 1, 0, listener_);
}

void MultiPlayerManager::InviteFriend() {
    GameServices* gs = beginRoomRequest(RoomState::AskedOnScreen);
    if (!gs) return;
    gs->createWithInvitationScreen(1, 1, 0, listener_);
}

void MultiPlayerManager::acceptInvitationsFromInbox(bool quietFailure) {
    GameServices* gs = beginRoomRequest(quietFailure ? RoomState::AskedOnScreen : RoomState::Asked);
    if (!gs) return;
    gs->acceptFromInbox(listener_);
}

void MultiPlayerManager::acceptInvitation(const Invitation& invitation) {
    GameServices* gs = beginRoomRequest(RoomState::Asked);
    if (!gs) return;
    gs->acceptInvitation(invitation.invitationId, listener_);
    getInvites();
}

void MultiPlayerManager::declineInvitation(const Invitation& invitation) {
    GameServices* gs = GameServices::instance();
    if (!gs) return;
    gs->declineInvitation(invitation.invitationId);
    getInvites();
}

void MultiPlayerManager::getInvites() {
    GameServices* gs = GameServices::instance();
    if (!gs) return;
    Ref<MultiPlayerManager> self(this);
    gs->getAllInvitations([self](const std::vector<Invitation>& invites) {
        MultiPlayerManager* m = self.get();
        if (!m) return;
        Debug::log("Recieved invites =" + std::to_string(invites.size()));
        m->invitationsCount = static_cast<int>(std::min<size_t>(invites.size(), 1000000));
    });
}

void MultiPlayerManager::leaveRoom() {
    if (leavingOrLeft()) return;
    room_ = isConnected() ? RoomState::LeavingDuel : RoomState::Leaving;
    GameServices* gs = GameServices::instance();
    if (!gs) {
        // Nobody will report the room left: this side is idle again at once.
        OnLeftRoom();
        return;
    }
    gs->leaveRoom();
}

void MultiPlayerManager::enterPVPLevel() {
    levelManager().customLevel("PVP", OnlineDuel::kDigits, LevelType::Duel, OnlineDuel::kTurnSeconds);
    if (BackNavigation* nav = BackNavigation::instance())
        nav->openThroughLoading("MultiplayerMatch");
    else
        SceneManager::loadScene("MultiplayerMatch");
}

// The picture behind an avatar address: "picture:<key>" names a picture in the store, which the game
// service fills (the network client fetches room participants' pictures as the room connects). The game
// fetches nothing from the web itself. Like a download, this waits a while for the picture to arrive;
// when it does not, nothing is stored.
Task MultiPlayerManager::downloadAvatar(std::string address, bool own) {
    if (!startsWith(address, kPicturePrefix)) {
        Debug::log("Avatar not fetched (only pictures on this device are shown): " + address.substr(0, 200));
        co_return;
    }
    const std::string key = address.substr(std::char_traits<char>::length(kPicturePrefix));
    if (key.empty()) co_return;
    const int64_t deadline = Time::unscaledTimeUs() + Time::toMicros(kAvatarWaitSeconds);
    std::function<bool()> arrived = [key, deadline] {
        return PictureStore::get(key) != nullptr || Time::unscaledTimeUs() >= deadline;
    };
    co_await waitUntil(arrived);
    if (!PictureStore::get(key)) co_return;
    Debug::log("Avatar downloaded");
    (own ? PlayerAvatar : OpponentAvatar) = key;
    Debug::log("Avatar Created Successfuly");
}

void MultiPlayerManager::setPlayerAvatar(const std::string& avatarURL) { startCoroutine(downloadAvatar(avatarURL, true)); }

void MultiPlayerManager::setOpponentsAvatar(const std::string& avatarURL) {
    startCoroutine(downloadAvatar(avatarURL, false));
}

void MultiPlayerManager::sendAvatarToOpponents() {
    Debug::log("Oppenent Found");
    if (!myself || !myself->player) return;
    SendAvatarInfo(myself->player->avatarUrl);
}

void MultiPlayerManager::OnRoomSetupProgress(float) {
    Debug::log("Room Connected");
    if (!_roomConnectedCallback.empty()) {
        Debug::log("Room Connected In");
        _roomConnectedCallback.invoke();
    }
}

void MultiPlayerManager::OnPeersConnected(const std::vector<std::string>&) {
    if (room_ == RoomState::Leaving)
        room_ = RoomState::LeavingDuel;
    else if (room_ != RoomState::LeavingDuel && room_ != RoomState::Connected)
        room_ = RoomState::Found;
    Debug::log("Match Found!");
}

void MultiPlayerManager::OnRoomConnected(bool success) {
    Debug::log("On Room Connected entered");
    GameServices* gs = GameServices::instance();
    if (!success) {
        Debug::log("Failed To Create Room");
        if (room_ == RoomState::Leaving || room_ == RoomState::LeavingDuel) {
            // Asked to leave while the set-up failed: leave for certain; a connected peer stays connected.
            if (gs) gs->leaveRoom();
            room_ = room_ == RoomState::LeavingDuel ? RoomState::Connected : RoomState::Idle;
        } else if (room_ == RoomState::AskedOnScreen) {
            if (gs) gs->leaveRoom();
            room_ = RoomState::Idle;
        } else {
            room_ = RoomState::Failed;
        }
        return;
    }
    room_ = RoomState::Connected;
    myself = gs ? gs->getSelf() : std::nullopt;
    if (myself && myself->player) setPlayerAvatar(myself->player->avatarUrl);
    party = gs ? gs->getConnectedParticipants() : std::vector<Participant>{};

    SendMedalInfo(Player::instance() ? Player::instance()->medals() : 0);
    sendAvatarToOpponents();
    const std::string myId = myself ? myself->participantId : std::string();
    Debug::log("Party= " + (myself && myself->player ? myself->player->avatarUrl : std::string()));

    // The greatest id moves first; both devices see the same ids and so reach opposite answers.
    std::string m = myId;
    for (const Participant& p : party) {
        if (p.participantId != myId) opponent = p;
        if (m < p.participantId) m = p.participantId;
        Debug::log(p.participantId);
    }
    if (m != myId) movesFirst_ = false;
    duel_.begin(gs && gs->refereesDuels(), myId, opponent ? opponent->participantId : std::string());

    Debug::log("EndParty");
    _roomJoinedCallback.invoke();
    enterPVPLevel();
    Debug::log("Room Created Successfuly");
}

void MultiPlayerManager::OnParticipantLeft(const Participant&) {
    Debug::log("Participant Disconnected!");
    // The refereed duel outlives the room: the peer has its grace time (duelOpponentAway), and leaving
    // the room now would concede the duel.
    if (duel_.running()) return;
    _partyDisconnectedCallback.invoke();
    leaveRoom();
}

void MultiPlayerManager::OnServiceLost() {
    Debug::log("Game service lost during the room");
    serviceLost_ = true;
    _serviceLostCallback.invoke();
}

void MultiPlayerManager::OnPeersDisconnected(const std::vector<std::string>&) {
    if (duel_.running()) return;
    // Our own connection went, not the peer: the duel is void, never a win by the peer's absence.
    if (!serviceLost_) _partyDisconnectedCallback.invoke();
    Debug::log("Other Player Disconnected!");
    leaveRoom();
}

void MultiPlayerManager::OnLeftRoom() {
    room_ = RoomState::Left;
    duel_.reset();
    _roomLeftCallback.invoke();
    Debug::log("Left Room!");
    ready_ = ReadyState::Neither;
    movesFirst_ = true;
    opponent.reset();
    OpponentAvatar.clear();
    _hiddenNumberChangeSubmitCallback.clear();
    _opponentTurnFinishedCallback.clear();
    _roomJoinedCallback.clear();
    _roomConnectedCallback.clear();
    _partyDisconnectedCallback.clear();
    _serviceLostCallback.clear();
    serviceLost_ = false;
    _peerAbilityUsedCallback.clear();
    _refereeNewsCallback.clear();
}

// --- DuelLink ----------------------------------------------------------------------------------------

void MultiPlayerManager::subscribeLevel(Level& level) {
    Level* lvl = &level;
    _hiddenNumberChangeSubmitCallback.add(lvl, [lvl](std::vector<int> number) {
        // A number of another length than the level's would leave the board scoring past its end.
        if (static_cast<int>(number.size()) != lvl->numberLen) {
            Debug::log("Hidden number of the wrong length ignored");
            return;
        }
        lvl->setSecretNumber(std::move(number));
    });
}

void MultiPlayerManager::endRobotDuel() {
    robot_ = false;
    OnLeftRoom();
}

void MultiPlayerManager::onAbilityUsed(const Lifetime* owner, std::function<void(int)> fn) {
    if (owner)
        _peerAbilityUsedCallback.add(owner, std::move(fn));
    else
        _peerAbilityUsedCallback.add(std::move(fn));
}

void MultiPlayerManager::onServiceLost(const Lifetime* owner, std::function<void()> fn) {
    if (owner)
        _serviceLostCallback.add(owner, std::move(fn));
    else
        _serviceLostCallback.add(std::move(fn));
}

void MultiPlayerManager::matchStarting() {
    auto lvl = levelManager().currentLevel;
    if (refereed() && lvl) duel_.sendNumber(GameUtils::convertNumberListToString(lvl->playerNumber));
}

void MultiPlayerManager::onRefereeNews(const Lifetime* owner, std::function<void(const RefereeNews&)> fn) {
    if (owner)
        _refereeNewsCallback.add(owner, std::move(fn));
    else
        _refereeNewsCallback.add(std::move(fn));
}

void MultiPlayerManager::onPartyDisconnected(const Lifetime* owner, std::function<void()> fn) {
    if (owner)
        _partyDisconnectedCallback.add(owner, std::move(fn));
    else
        _partyDisconnectedCallback.add(std::move(fn));
}

}  // namespace qv
