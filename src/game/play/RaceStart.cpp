#include "game/play/RaceStart.h"

#include <algorithm>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Time.h"
#include "game/play/ClockTicker.h"
#include "game/rules/DuelLink.h"
#include "game/play/LevelControl.h"
#include "game/rules/LevelManager.h"
#include "game/sound/AudioManager.h"
#include "ui/CanvasGroup.h"
#include "ui/KitButton.h"
#include "ui/Text.h"
#include "ui/UIView.h"

namespace qv {

namespace {
constexpr float kPunchSeconds = 0.35f;  // from large to its size, ease-out
constexpr float kPunchScale = 2.2f;
constexpr float kFadeInSeconds = 0.12f;
}  // namespace

void RaceStart::awake() {
    view_ = gameObject()->getComponent<UIView>();
    if (!view_) view_ = gameObject()->addComponent<UIView>();
    view_->showAnim = UIView::Anim::Fade;
    view_->showDuration = numberSeconds;
    if (!counter) counter = gameObject()->getComponentInChildren<Text>(true);
    view_->onShowEnd.add(this, [this] {
        if (playing_) countDown();
    });
}

void RaceStart::start() {
    if (!playing_ && counter) counter->setText("3");
}

void RaceStart::play() {
    if (playing_) return;
    playing_ = true;
    // Locked from the first number: a menu opened during "3" would be left open with the game running.
    disableAllButtons();
    if (counter) counter->setText("3");
    showNumber();
}

void RaceStart::showNumber() {
    view_->showDuration = numberSeconds;
    punch_ = 0;
    countDownAudioEffect();
    view_->show();
}

void RaceStart::countDown() {
    LevelControl* lc = presenter();
    if (!lc || !counter) {
        Debug::logWarning("Countdown without a level controller");
        return;
    }
    if (lc->run().disconnected) {
        Debug::log("Countdown stopped");
        return;
    }
    disableAllButtons();
    const std::string& t = counter->text();
    if (t == "3" || t == "2" || t == "1") {
        counter->setText(t == "3" ? "2" : t == "2" ? "1" : "GO!");
        showNumber();
    } else if (t == "GO!") {
        startGame();
    }
}

void RaceStart::countDownAudioEffect() {
    if (!counter) return;
    const std::string& t = counter->text();
    if (t == "3" || t == "2" || t == "1")
        AudioManager::PlaySound("321");
    else if (t == "GO!")
        AudioManager::PlaySound("Go");
}

void RaceStart::startGame() {
    // A second show of "GO!" must not open the run again (a second clock start, a second first turn).
    if (started_) return;
    LevelControl* lc = presenter();
    auto lvl = levelManager().currentLevel;
    if (!lc || !lvl) {
        Debug::logWarning("Countdown ended without a level run");
        return;
    }
    started_ = true;
    enableAllButtons();
    lc->openPlay();
    Time::setTimeScale(1);
    const LevelType t = lvl->type;
    const bool robot = LevelControl::duelIsRobot(), connected = LevelControl::duelIsConnected();
    const bool timed = robot || t == LevelType::TimedCheckPoints || t == LevelType::TimedDuel || t == LevelType::TimeTrial ||
                       (t == LevelType::Duel && connected);
    if (timed && lc->clock) lc->clock->startTimer();
    AudioManager::PlaySound(levelManager().lastKnown == LevelKind::Normal ? "BGNormal" : "BGPuzzle");
    if (LevelControl::isDuelType(t)) {
        const bool goFirst = DuelLink::instance() ? DuelLink::instance()->goFirst() : true;
        lc->changeTurn((!connected && !robot) || goFirst ? 0 : 1);
    } else {
        lc->givePlayerTurn();
    }
    Debug::log("Game Started");
    startCoroutine(hideAfterGo());
}

Task RaceStart::hideAfterGo() {
    co_await waitForSecondsRealtime(0.4);
    view_->hide();
}

void RaceStart::disableAllButtons() {
    std::vector<Button*> all;
    for (auto& root : Engine::get().roots())
        if (!root->isDontDestroyOnLoad()) root->getComponentsInChildren<Button>(all, true);
    for (Button* b : all) {
        if (!b->interactable) continue;  // already locked, or off for its own reason: left as it is
        if (auto* k = dynamic_cast<KitButton*>(b)) {
            k->stopIdle();
            k->setKitEnabled(false);
        } else {
            b->interactable = false;
        }
        locked_.emplace_back(b);
    }
}

void RaceStart::enableAllButtons() {
    for (auto& ref : locked_) {
        Button* b = ref.get();
        if (!b) continue;
        if (auto* k = dynamic_cast<KitButton*>(b))
            k->setKitEnabled(true);
        else
            b->interactable = true;
    }
    locked_.clear();
}

void RaceStart::update() {
    punch_ += Time::unscaledDeltaTime();
    if (!counter) return;
    const float p = std::min(1.0f, punch_ / kPunchSeconds);
    const float e = 1 - (1 - p) * (1 - p);
    const float s = kPunchScale - (kPunchScale - 1) * e;
    counter->gameObject()->rect.localScale = {s, s};
}

void RaceStart::lateUpdate() {
    // The number arrives at once and holds; the view's show only times how long it stays.
    if (!view_ || !view_->isAnimating() || !view_->isVisible()) return;
    if (auto* g = gameObject()->getComponent<CanvasGroup>()) g->alpha = std::min(1.0f, punch_ / kFadeInSeconds);
}

}  // namespace qv
