#include "game/play/LevelControl.h"

#include "engine/Debug.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "game/play/ClockTicker.h"
#include "game/play/GameAnalytics.h"
#include "game/play/OfferVideo.h"
#include "game/play/TutorialLink.h"
#include "game/popups/PopupManager.h"
#include "game/profile/Player.h"
#include "game/profile/SaveRequest.h"
#include "game/rules/DuelLink.h"
#include "game/rules/LevelManager.h"
#include "game/rules/Stars.h"
#include "game/sound/AudioManager.h"
#include "platform/ServiceIds.h"
#include "platform/ServiceReports.h"
#include "ui/Text.h"
#include "ui/UIView.h"

namespace qv {

bool LevelControl::duelIsRobot() { return DuelLink::instance() && DuelLink::instance()->isRobot(); }
bool LevelControl::duelIsConnected() { return DuelLink::instance() && DuelLink::instance()->isConnected(); }
bool LevelControl::duelIsRefereed() { return DuelLink::instance() && DuelLink::instance()->refereed(); }

void LevelControl::showEffect(GameObject* effect) {
    if (!effect) return;
    if (auto* v = effect->getComponent<UIView>())
        v->show();
    else
        effect->setActive(true);
}

LevelRun& LevelControl::rules() {
    // Every frame comes through here: the level is taken again only when it changed.
    if (run_.level() != levelManager().currentLevel.get() || run_.puzzle() != levelManager().currentPuzzle.get())
        run_.setLevel(levelManager().currentLevel, levelManager().currentPuzzle);
    run_.setDuel({duelIsRobot(), duelIsConnected(), duelIsRefereed()});
    run_.setView(this);
    return run_;
}

void LevelControl::awake() {
    if (!instance()) setInstance(this);
}

void LevelControl::onDestroy() {
    if (instance() == this) setInstance(nullptr);
}

void LevelControl::start() {
    LevelRun& r = rules();
    TutorialLink* tutorials = TutorialLink::instance();
    r.begin(tutorials && tutorials->levelHasTutorial());
    if (adContainer) adContainer->setActive(false);
    if (auto* duel = DuelLink::instance(); duel && !duel->isRobot()) {
        duel->onAbilityUsed(this, [this](int a) { opponentUsedAbility(static_cast<Abilities>(a)); });
        duel->onPartyDisconnected(this, [this] { onOtherPartyLeft(); });
        duel->onServiceLost(this, [this] { rules().serviceLost(); });
        duel->onRefereeNews(this, [this](const RefereeNews& n) { refereeNews(n); });
    }
    if (r.wantsClock())
        if (GameObject* holder = GameObject::find("CounterHolder")) clock = holder->getComponentInChildren<ClockTicker>();
    if (tutorials) tutorials->startLevelTutorial();
}

void LevelControl::show(const RunEvent& e) {
    using K = RunEvent::Kind;
    switch (e.kind) {
        case K::TimeWarning: AudioManager::PlaySound("TimeRunning"); break;
        case K::Progress: progressMadeCallback.invoke(e.value, e.opponent); break;
        case K::PlayerTurnBanner: showBanner(playerTurnEffect.get(), &LevelControl::playerTurnBannerEnded); break;
        case K::OpponentTurnBanner: showBanner(aiTurnEffect.get(), &LevelControl::aiTurnBannerEnded); break;
        case K::OpponentTurnStarted:
            if (!opponentTurnCallback.empty()) opponentTurnCallback.invoke();
            break;
        case K::Won: victory(); break;
        case K::Lost: endShowing(defeatEffect.get()); break;
        case K::CheckpointWrong:
            if (checkpointColour) checkpointColour(e.index, false);
            endShowing(defeatEffect.get());
            break;
        case K::CheckpointRight:
            AudioManager::PlaySound("Correct");
            showCheckpointTime(static_cast<int>(e.value));
            if (checkpointColour) checkpointColour(e.index, true);
            break;
        case K::TimeUp: endShowing(timesUP.get()); break;
        case K::OutOfTries: endShowing(run_.isPuzzle() ? wrongAnswer.get() : outOfTries.get()); break;
        case K::TimeOffer: openOffer(true); break;
        case K::TriesOffer: openOffer(false); break;
        case K::SuperMode:
            AudioManager::PlaySound("SuperMode");
            showEffect(superModeEffect.get());
            break;
        case K::MatchVoid: {
            Debug::log("Match void: the game service was lost");
            stopLevelMusic();
            Ref<LevelControl> self(this);
            PopupManager::get()->showPopupWithCallbacks(
                "OKMessagePopup", "Match Void",
                "The connection to the game server was lost. Nobody wins this match: no coins or medals.", {"OK"}, {"OK"},
                {[self] { if (self) self->matchCanceled(); }}, -1);
            break;
        }
        case K::Draw: {
            stopLevelMusic();
            if (Player* pl = Player::instance()) pl->addOnlineGame();
            Ref<LevelControl> self(this);
            PopupManager::get()->showPopupWithCallbacks("OKMessagePopup", "Draw", "Nobody wins this match.", {"OK"}, {"OK"},
                                                       {[self] { if (self) self->matchCanceled(); }}, -1);
            break;
        }
        case K::ConnectionLost: {
            Debug::log("Disconnected");
            Ref<LevelControl> self(this);
            PopupManager::get()->showPopupWithCallbacks("OKMessagePopup", "Connection Lost",
                                                       "Connection lost with the opponent,match will be cancelled.", {"OK"},
                                                       {"OK"}, {[self] { if (self) self->matchCanceled(); }}, -1);
            Debug::log("Popup shown");
            break;
        }
    }
}

void LevelControl::showBanner(GameObject* banner, void (LevelControl::*ended)()) {
    // The banner's end passes the turn; without a banner it passes at once.
    if (banner)
        showEffect(banner);
    else
        (this->*ended)();
}

void LevelControl::endShowing(GameObject* effect) {
    showEffect(effect);
    startCoroutine(failedSequence());
    setEnabled(false);
}

void LevelControl::calculateProgress(int correct, int misplaced, PlayerType typ) { rules().progress(correct, misplaced, typ); }

void LevelControl::openPlay() { rules().openPlay(Time::time()); }

std::optional<MarkedGuess> LevelControl::submitGuess(std::span<const int> digits) { return rules().guess(digits); }

void LevelControl::submitGuess(bool lastTry) { rules().submitGuess(lastTry); }

void LevelControl::guessShown() { rules().guessShown(); }

bool LevelControl::startOpponentGuess() { return rules().startOpponentGuess(); }

void LevelControl::recordCorrectDigits(PlayerType side, int correct) { rules().recordCorrectDigits(side, correct); }

void LevelControl::addTry() { rules().addTry(); }

void LevelControl::changeTurn(int pp) { rules().changeTurn(pp); }

void LevelControl::playerTurnBannerEnded() { rules().playerTurnBannerEnded(); }

void LevelControl::aiTurnBannerEnded() { rules().opponentTurnBannerEnded(); }

void LevelControl::update() { rules().step(); }

void LevelControl::openOffer(bool timeOffer) {
    auto* pm = PopupManager::get();
    Ref<LevelControl> self(this);
    if (timeOffer) {
        pm->showPopupWithCallbacks("WatchAdTime Popup", "", "<color=red>Time is up!!!</color>\n Get <color=green>20</color> more seconds?",
                                  {"Cancel", "Watch AD"}, {"Cancel", "Watch AD"},
                                  {[self] { if (self) self->timeIsUP(); },
                                   [self] { if (self) self->watchOfferVideo("Time"); }},
                                  -1, "Cancel");
    } else {
        pm->showPopupWithCallbacks("WatchAdTries Popup", "", "<color=red>Out of tries!!!</color>\n Get <color=green>1</color> more try?",
                                  {"Cancel", "Watch AD"}, {"Cancel", "Watch AD"},
                                  {[self] { if (self) self->triesUp(); },
                                   [self] { if (self) self->watchOfferVideo("Tries"); }},
                                  -1, "Cancel");
    }
}

void LevelControl::watchOfferVideo(const std::string& kind) {
    if (OfferVideo* video = OfferVideo::instance()) {
        video->play(kind, *this);
        return;
    }
    // Without an advert client the offer can't be kept; ending as a declined offer beats waiting forever.
    Debug::logWarning("No rewarded video to play for the " + kind + " offer; the run ends as declined");
    if (kind == "Time") timeIsUP();
    else triesUp();
}

GameObject* LevelControl::panelRoot() { return GameObject::find("Panel"); }

void LevelControl::stopLevelMusic() {
    AudioManager::StopSound(levelManager().lastKnown == LevelKind::Normal ? "BGNormal" : "BGPuzzle");
}

void LevelControl::victory() {
    const float timeTaken = Time::time() - run_.state().timeLevelStarted;
    bookResult(timeTaken);
    stopLevelMusic();
    AudioManager::PlaySound("Victory");
    if (celebration) {
        if (GameObject* fx = GameObject::instantiate(celebration, panelRoot())) GameObject::destroy(fx, 6);
    }
    showEffect(run_.isPuzzle() ? correctEffect.get() : victoryEffect.get());
    startCoroutine(successSequence());
    SaveRequest::SaveData();
    setEnabled(false);
}

// Books the run's win into the profile: what the run says it earned, written where the profile keeps it.
void LevelControl::bookResult(float timeTaken) {
    Player* pl = Player::instance();
    auto lvl = levelManager().currentLevel;
    if (!pl || !lvl) {
        Debug::logWarning("Level won without a profile or level; nothing booked");
        return;
    }
    auto* duel = DuelLink::instance();
    if (duel && duel->refereed()) {
        // What the server's result says, and nothing else; the server keeps the Medals board itself.
        if (award_ && award_->medal) pl->addMedal(Player::Save::Later);
        pl->addOnlineGame(Player::Save::Later);
        pl->addCoins(run_.winDuel(award_ ? award_->coins : 0).coins, Player::Save::Later);  // the victory saves
        return;
    }
    if (duel && (duel->isMultiplayer() || duel->isRobot())) {
        pl->addMedal(Player::Save::Later);
        ServiceReports::submitScore(ServiceIds::leaderboard_medals_leaderboard, static_cast<int64_t>(pl->medals()));
        pl->addOnlineGame(Player::Save::Later);
        pl->addCoins(run_.winDuel().coins, Player::Save::Later);  // the victory saves
        return;
    }
    auto puzzle = levelManager().currentPuzzle;
    const int num = puzzle ? LevelManager::puzzleNumberOf(puzzle->puzzleName) : LevelManager::levelNumberOf(lvl->levelName);
    if (!puzzle && num < 0) {
        // A level outside the catalogue (the daily challenge) has no completion entry, score or bonus.
        Debug::log("Level " + lvl->levelName + " is not in the catalogue; nothing booked in the profile");
        return;
    }
    const auto& entries = puzzle ? pl->completedPuzzles() : pl->completedLevels();
    const int entry = puzzle ? num - 1 : num;
    PriorResult prior;
    prior.completed = puzzle ? pl->puzzleCompleted(num) : pl->levelCompleted(num);
    const bool hasEntry = entry >= 0 && static_cast<size_t>(entry) < entries.size();
    if (hasEntry)
        prior.best = entries[static_cast<size_t>(entry)];
    else
        Debug::logWarning("No completion entry for " + (puzzle ? puzzle->puzzleName : lvl->levelName) + "; score not stored");
    const RunResult r = rules().win(Time::timeSinceLevelLoad(), prior);
    if (r.highscore && puzzle) pl->setPuzzleBest(num, r.score, Player::Save::Later);
    if (r.highscore && !puzzle) pl->setLevelBest(num, r.score, Player::Save::Later);
    pl->updateScore(r.highscore);
    pl->addCoins(r.coins, Player::Save::Later);  // the victory saves
    if (!puzzle)
        levelFinishedCallback.invoke(num, lvl->type, lvl->numberLen, timeTaken, run().tries, prior.completed, run().inspired,
                                     run().time, run_.triesLeftAtLastGuess());
}

int LevelControl::determineStars(float score, float maxscore) { return Stars::determineStars(score, maxscore); }

void LevelControl::timeIsUP() { rules().timeIsUp(); }

void LevelControl::triesUp() { rules().triesUp(); }

void LevelControl::concedeMatch() {
    Time::setTimeScale(1);
    if (duelIsConnected() && SceneManager::activeScene() != "LevelScene") {
        Debug::log("Leaving Room!");
        DuelLink::instance()->leaveRoom();
    }
    rules().concede();
}

void LevelControl::extendTimer(double amount) { rules().extendTimer(amount); }

void LevelControl::extendTries(double amount) { rules().extendTries(amount); }

void LevelControl::freezeAbilityInvoke() {
    if (freezeLevelCallback.empty()) return;
    // The sequence belongs to the controller even when it has been disabled by the end of the run.
    startCoroutine(freezeSequence());
}

Task LevelControl::freezeSequence() {
    rules().setFrozen(true);
    freezeLevelCallback.invoke(true);
    co_await waitForSeconds(duelIsConnected() ? onlineFreezeEffectTime : static_cast<float>(freezeTime));
    freezeLevelCallback.invoke(false);
    rules().setFrozen(false);
}

void LevelControl::opponentUsedAbility(Abilities ability) {
    if (ability != Abilities::Freeze) return;
    startCoroutine(opponentFreezeSequence());
}

// Set by the opponent's ability display: shows "Waiting..." when the opponent's Freeze ends.
static void setOpponentAbilityInfo(const std::string& text) {
    if (GameObject* o = GameObject::find("OpponentAbilityInfo"))
        if (auto* t = o->getComponent<Text>()) t->setText(text);
}

Task LevelControl::opponentFreezeSequence() {
    rules().setPlayerFrozen(true);
    co_await waitForSeconds(15);
    setOpponentAbilityInfo("Waiting...");
    rules().setPlayerFrozen(false);
}

void LevelControl::onOtherPartyLeft() { rules().partyLeft(); }

void LevelControl::matchCanceled() { SceneManager::loadScene("MultiplayerMenu"); }

void LevelControl::Checkpoint(int ind) {
    if (!levelManager().currentLevel || !checkpointBoard) return;
    const int digit = checkpointBoard(ind);
    rules().checkpoint(ind, digit);
}

void LevelControl::showCheckpointTime(int seconds) {
    if (!checkpointsTimeAddEffect) return;
    if (GameObject* fx = GameObject::instantiate(checkpointsTimeAddEffect, checkpointsTimeAddEffectSpawnPoint.get())) {
        if (auto* t = fx->getComponentInChildren<Text>(true)) t->setText("+" + std::to_string(seconds));
        GameObject::destroy(fx, 0.7);
    }
}

void LevelControl::superMode() { rules().superMode(); }

void LevelControl::refereeNews(const RefereeNews& n) {
    LevelRun& r = rules();
    switch (n.kind) {
        case RefereeNews::Kind::OwnTurnTimedOut:
            if (!r.state().alreadyFinished && r.state().playerTurn != 1) r.turnTimedOut();
            break;
        case RefereeNews::Kind::Decided:
            // Now the opponent's number may be known: the end cards show it.
            if (auto lvl = levelManager().currentLevel; lvl && !n.opponentNumber.empty()) lvl->setSecretNumber(n.opponentNumber);
            award_ = Award{n.coins, n.medal};
            r.duelDecided(n.verdict);
            break;
        case RefereeNews::Kind::Resumed:
            if (r.state().alreadyFinished) break;
            r.setClock(n.turnSeconds);
            // The turn as the server holds it: a change this device missed is made now, through its banner.
            if (n.playerTurn && r.state().playerTurn != 0 && !r.state().changingTurns) r.changeTurn(0);
            if (!n.playerTurn && r.state().playerTurn == 0) {
                r.holdTurns();
                r.changeTurn(1);
            }
            break;
    }
}

void LevelControl::turnTimesUp() {
    LevelRun& r = rules();
    r.holdTurns();
    // The referee's clock passes the turn (RefereeNews::OwnTurnTimedOut); this one only stops the player.
    if (duelIsRefereed()) return;
    if (!duelIsRobot() && DuelLink::instance()) DuelLink::instance()->sendTimedOut();
    r.turnTimedOut();
}

void LevelControl::roomJoined() {
    auto* duel = DuelLink::instance();
    auto lvl = levelManager().currentLevel;
    if (duel && duel->isConnected() && lvl) {
        std::string digits;
        for (int d : lvl->playerNumber) digits += static_cast<char>('0' + d);
        duel->sendHiddenNumber(digits);
    }
}

void LevelControl::levelSuccess() { startCoroutine(successSequence()); }
void LevelControl::levelFailed() { startCoroutine(failedSequence()); }

Task LevelControl::successSequence() {
    if (adContainer) adContainer->setActive(false);
    if (duelIsRobot()) DuelLink::instance()->endRobotDuel();
    GameFinishedAnalyticsEvent("Success", run());
    co_await waitForSeconds(6);
    stopLevelMusic();
    AudioManager::PlaySound("Success");
    auto lvl = levelManager().currentLevel;
    const auto& panel = (lvl && lvl->levelName == "PVP") ? pvpSuccess : success;
    GameObject::instantiate(panel, panelRoot());
}

Task LevelControl::failedSequence() {
    if (adContainer) adContainer->setActive(false);
    const bool wasRobot = duelIsRobot();
    if (wasRobot) DuelLink::instance()->endRobotDuel();
    if (duelIsConnected() || wasRobot)
        if (Player* pl = Player::instance()) pl->addOnlineGame();  // a lost duel counts too, saved at once
    stopLevelMusic();
    AudioManager::PlaySound("Failed");
    rules().holdTurns();
    GameFinishedAnalyticsEvent("Failed", run());
    co_await waitForSeconds(6);
    auto lvl = levelManager().currentLevel;
    const auto& panel = (lvl && lvl->levelName == "PVP") ? pvpFailed : levelManager().currentPuzzle ? failedPuzzle : failed;
    GameObject::instantiate(panel, panelRoot());
}

}  // namespace qv
