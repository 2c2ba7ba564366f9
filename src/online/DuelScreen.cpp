#include "online/DuelScreen.h"

#include <cmath>

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "game/play/RaceStart.h"
#include "game/popups/PopupManager.h"
#include "game/play/LevelControl.h"
#include "online/MultiPlayerManager.h"
#include "ui/Text.h"
#include "ui/UIView.h"

namespace qv {

void WaitForAll::start() {
    if (MultiPlayerManager* m = MultiPlayerManager::instance()) m->playerIsReady();
}

void WaitForAll::update() {
    // The peer left before the start: the card goes, whether or not its countdown was on show yet.
    if (LevelControl* lc = presenter(); lc && lc->run().disconnected) {
        if (!gameObject()->destroyRequested()) GameObject::destroy(gameObject());
        return;
    }
    if (started) return;
    MultiPlayerManager* m = MultiPlayerManager::instance();
    if (!m || m->readyState() != MultiPlayerManager::ReadyState::Both) return;
    started = true;
    if (timer) {
        if (auto* v = timer->getComponent<UIView>())
            v->show();
        else
            timer->setActive(true);
    }
    if (waitingText) waitingText->setText("Match starting in...");
}

// Whole seconds, the fraction dropped toward zero: a small negative value shows 0.
void Timer::showTime() {
    if (timeCounter) timeCounter->setText(std::to_string(static_cast<int>(time)));
}

void Timer::start() { showTime(); }

void Timer::update() {
    LevelControl* lc = presenter();
    if (lc && lc->run().disconnected) {
        if (stopped_) return;
        stopped_ = true;
        if (pre) GameObject::destroy(pre.get());
        Debug::log("Countdown stopped");
        return;
    }
    if (time >= 0) {
        time -= Time::deltaTime();
        showTime();
        return;
    }
    if (matchStarted) return;
    matchStarted = true;
    Debug::log("Match Starting " + name());
    startMatch();
}

void Timer::startMatch() {
    MultiPlayerManager* m = MultiPlayerManager::instance();
    if (!m || !(m->isConnected() || m->isRobot())) return;
    if (LevelControl* lc = presenter()) lc->holdTurns();
    m->matchStarting();
    if (raceStarter)
        raceStarter->play();
    else
        Debug::logWarning("No countdown on this screen");
    if (pre) GameObject::destroy(pre.get());
}

void CheckConnectionOnStart::start() {
    MultiPlayerManager* m = MultiPlayerManager::instance();
    if (m && (m->isConnected() || m->isRobot())) return;
    PopupManager::get()->showPopupWithCallbacks("OKMessagePopup", "Connection Lost",
                                               "Connection lost with the opponent,match will be cancelled.", {"OK"}, {"OK"},
                                               {[] { matchCanceled(); }}, -1);
    Debug::log("Popup shown");
}

void CheckConnectionOnStart::matchCanceled() { SceneManager::loadScene("MultiplayerMenu"); }

void TurnTimeOut::update() {
    LevelControl* lc = presenter();
    if (!lc || !lc->run().levelStarted || lc->run().alreadyFinished || lc->run().changingTurns) return;
    if (!LevelControl::duelIsConnected() && !LevelControl::duelIsRobot()) return;
    // turnTimesUp takes the turn away at once (playerTurn -1) and the next turn refills the clock.
    if (lc->run().playerTurn == 0 && lc->run().time == 0) lc->turnTimesUp();
}

void DuelHoldCard::update() {
    MultiPlayerManager* m = MultiPlayerManager::instance();
    const RefereedDuel* duel = m && m->refereed() ? &m->refereedDuel() : nullptr;
    const auto away = duel ? duel->opponentAwayLeft() : std::nullopt;
    const bool reconnecting = duel && duel->reconnecting();
    const bool show = reconnecting || away.has_value();
    if (card && card->activeSelf() != show) card->setActive(show);
    if (!show) return;
    if (label) label->setText(reconnecting ? "RECONNECTING" : "OPPONENT AWAY");
    if (note) note->setText(reconnecting ? "The link to the server dropped" : "Back in time, or they forfeit");
    // Whole seconds rounded up: "0" only once the time is over.
    if (count) count->setText(reconnecting ? "\u2026" : std::to_string(static_cast<int>(std::ceil(*away))));
}

}  // namespace qv
