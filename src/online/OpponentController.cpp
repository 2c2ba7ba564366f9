#include "online/OpponentController.h"

#include "game/ai/SolverHost.h"
#include "game/play/HistoryLine.h"
#include "game/play/ShowFeedback.h"
#include "engine/Debug.h"
#include "engine/Random.h"
#include "online/MultiPlayerManager.h"
#include "game/rules/GameUtils.h"
#include "game/play/LevelControl.h"
#include "game/rules/LevelManager.h"
#include "ui/Image.h"
#include "ui/UIView.h"

namespace qv {

namespace {
void fill(GameObject* o, const std::string& guess, int b, int k) {
    if (!o) return;
    if (auto* h = o->getComponentInChildren<HistoryLine>(true)) h->setHistoryLine(guess, b, k);
}
bool robotDuel() {
    MultiPlayerManager* m = MultiPlayerManager::instance();
    return m && m->isRobot();
}
}  // namespace

void OpponentController::start() {
    if (instance() && instance() != this) {
        Debug::log("A second opponent panel removes itself");
        GameObject::destroy(gameObject());
        return;
    }
    setInstance(this);
    if (!panel) panel = GameObject::find("Panel");
    res = {};
    Ref<OpponentController> self(this);
    if (MultiPlayerManager* m = MultiPlayerManager::instance())
        m->_opponentTurnFinishedCallback.add(this, [self](const std::string& g, int b, int k) {
            if (self) self->opponentTurnFinished(g, b, k);
        });
    if (LevelControl* lc = presenter()) {
        lc->opponentTurnCallback.add(this, [self] {
            if (self) self->waitForOpponentTurnToFinish();
        });
        lc->freezeLevelCallback.add(this, [self](bool f) {
            if (self) self->onFreezeAbility(f);
        });
    }
    if (OpponentFeedback) {
        feedbackInstance = GameObject::instantiate(OpponentFeedback, panel ? panel.get() : gameObject());
        if (feedbackInstance) {
            if (auto* v = feedbackInstance->getComponent<UIView>())
                v->hide(true);
            else
                feedbackInstance->setActive(false);
        }
    }
}

void OpponentController::onDestroy() {
    if (instance() == this) setInstance(nullptr);
}

void OpponentController::armHideEnd() {
    if (hookArmed_ || !feedbackInstance) return;
    auto* view = feedbackInstance->getComponent<UIView>();
    if (!view) return;
    Ref<OpponentController> self(this);
    hideHook_ = view->onHideEnd.add(this, [self] {
        if (!self || !self->hookArmed_) return;
        self->disarmHideEnd();
        self->FeedbackAnimationEnded();
    });
    hookArmed_ = true;
}

void OpponentController::disarmHideEnd() {
    if (!hookArmed_) return;
    hookArmed_ = false;
    if (feedbackInstance)
        if (auto* view = feedbackInstance->getComponent<UIView>()) view->onHideEnd.remove(hideHook_);
}

// The panel opens on its "playing" look; a result of the last turn is put away first.
void OpponentController::showPanel() {
    if (!feedbackInstance) return;
    if (auto* sf = feedbackInstance->getComponentInChildren<ShowFeedback>(true); sf && sf->feedback)
        sf->feedback->setActive(false);
    if (auto* v = feedbackInstance->getComponent<UIView>())
        v->show();
    else
        feedbackInstance->setActive(true);
}

void OpponentController::waitForOpponentTurnToFinish() {
    // A person's result that came in before this side's banner ended is already on show.
    if (turn_ == Turn::Result) return;
    turn_ = Turn::Waiting;
    armHideEnd();
    showPanel();
    if (robotDuel()) {
        robotPause_ = Random::range(kRobotMinPause, kRobotMaxPause + 1);
        startCoroutine(robotTurnAfter(robotPause_));
    }
}

Task OpponentController::robotTurnAfter(int seconds) {
    co_await waitForSeconds(seconds);
    robotPause_ = 0;
    RobotTurn();
}

void OpponentController::RobotTurn() {
    LevelControl* lc = presenter();
    if (lc && lc->run().alreadyFinished) return;
    SolverHost* host = SolverHost::instance();
    auto lvl = levelManager().currentLevel;
    if (!host || !lvl || !host->prepare()) {
        Debug::logWarning("The robot has no solver on this screen");
        return;
    }
    // Never super mode: the robot plays as a person would.
    const auto r = host->solver.playTurn(0, lvl->playerNumber);
    opponentTurnFinished(r[0], GameUtils::countOf(r[1]), GameUtils::countOf(r[2]));
}

void OpponentController::opponentTurnFinished(const std::string& guess, int b, int k) {
    if (guess == "TTO") {
        disarmHideEnd();
        ++resultGen_;
        if (feedbackInstance) {
            if (auto* v = feedbackInstance->getComponent<UIView>())
                v->hide(true);
            else
                feedbackInstance->setActive(false);
        }
        turn_ = Turn::Idle;
        if (LevelControl* lc = presenter()) lc->changeTurn(0);
        return;
    }
    if (turn_ == Turn::Idle) {
        // A result without a turn begun on this side: open the panel for it all the same.
        armHideEnd();
        showPanel();
    }
    turn_ = Turn::Result;
    res = {guess, std::to_string(b), std::to_string(k)};
    startCoroutine(setOpponentResult());
    fill(feedbackInstance.get(), guess, b, k);
    if (feedbackInstance)
        if (auto* sf = feedbackInstance->getComponentInChildren<ShowFeedback>(true)) sf->ShowFB();
    startCoroutine(hideAfterDisplay());
}

Task OpponentController::setOpponentResult() {
    const std::string correct = res[1];
    co_await waitForSeconds(kResultDelay);
    if (LevelControl* lc = presenter()) lc->recordCorrectDigits(PlayerType::Opponent, GameUtils::countOf(correct));
}

Task OpponentController::hideAfterDisplay() {
    const int gen = ++resultGen_;
    co_await waitForSeconds(resultDisplayTime);
    if (gen != resultGen_ || !feedbackInstance) co_return;
    if (auto* v = feedbackInstance->getComponent<UIView>()) {
        v->hide();
    } else {
        feedbackInstance->setActive(false);
        if (hookArmed_) {
            disarmHideEnd();
            FeedbackAnimationEnded();
        }
    }
}

void OpponentController::FeedbackAnimationEnded() {
    turn_ = Turn::Idle;
    LevelControl* lc = presenter();
    if (!lc) return;
    const int b = GameUtils::countOf(res[1]), k = GameUtils::countOf(res[2]);
    fill(lastGuess.get(), res[0], b, k);
    // The race bar follows the opponent as it does the computer: a bar left standing at the start while
    // the opponent closes in would tell the player something false.
    lc->calculateProgress(b, k, PlayerType::Opponent);
    lc->recordCorrectDigits(PlayerType::Opponent, b);
    auto lvl = levelManager().currentLevel;
    if (lvl && b != lvl->numberLen && !lc->run().playerFrozen && !lc->run().alreadyFinished) lc->changeTurn(0);
}

void OpponentController::onFreezeAbility(bool isFrozen) {
    if (isFrozen)
        freezeAi();
    else
        unFreezeAi();
}

void OpponentController::freezeAi() {
    if (!picture || frozen.empty()) return;
    picture->shape = Image::Shape::Icon;
    picture->icon = frozen;
}

void OpponentController::unFreezeAi() {
    if (!picture || avatar.empty()) return;
    picture->shape = Image::Shape::Icon;
    picture->icon = avatar;
}

}  // namespace qv
