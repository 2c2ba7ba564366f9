/*
 * Runs the opponent's side of a duel by polling the level controller every frame. When the
 * controller grants a turn, the AI player's result is stored in res and shown on a feedback panel,
 * and the turn ends only after that panel has hidden. Ending the turn copies res to the history
 * line, reports progress and passes the turn back. The holder at the bottom picks which opponent
 * panel a duel gets.
 */
#include "game/play/AiController.h"

#include "game/ai/AiPlayer.h"
#include "game/play/HistoryLine.h"
#include "game/rules/DuelLink.h"
#include "game/rules/GameUtils.h"
#include "game/play/LevelControl.h"
#include "game/rules/LevelManager.h"
#include "ui/Image.h"
#include "ui/UIView.h"

namespace qv {

namespace {
void fill(GameObject* o, const std::array<std::string, 3>& r) {
    if (!o) return;
    if (auto* h = o->getComponentInChildren<HistoryLine>(true)) h->setHistoryLine(r[0], GameUtils::countOf(r[1]), GameUtils::countOf(r[2]));
}
}  // namespace

void AiController::start() {
    if (LevelControl* lc = presenter()) lc->freezeLevelCallback.add(this, [this](bool f) { onFreezeAbility(f); });
    ai = gameObject()->getComponent<AiPlayer>();
    if (ai && levelManager().currentLevel) ai->SetDifficulty(levelManager().currentLevel->aiDifficulty);
    GameObject* layer = feedbackLayer ? feedbackLayer.get() : gameObject();
    // Each panel is made once and kept hidden, then refilled for every turn.
    auto make = [&](const GameObject::Prefab& p) -> GameObject* {
        GameObject* o = GameObject::instantiate(p, layer);
        if (o) o->setActive(false);
        return o;
    };
    feedbackInstance = make(AiFeedback);
    SuperFeedbackInstance = make(SuperAiFeedback);
}

void AiController::update() {
    LevelControl* lc = presenter();
    if (!lc || !ai) return;
    // The superMode test keeps the switch from repeating on each frame while the clock stays at 0.
    if (lc->run().time == 0 && ai->superMode != 1) {
        ai->superMode = 1;
        lc->superMode();
        if (avatar) avatar->icon = super;
    }
    if (!lc->startOpponentGuess()) return;
    res = ai->playTurn();
    GameObject* panel = lc->run().inspired ? SuperFeedbackInstance.get() : feedbackInstance.get();
    // With no panel to wait for, the turn ends at once; otherwise nothing would hand it back.
    if (!panel) {
        FeedbackAnimationEnded();
        return;
    }
    fill(panel, res);
    auto* view = panel->getComponent<UIView>();
    if (!view) {
        FeedbackAnimationEnded();
        return;
    }
    // Run the end of the turn once, when this panel has hidden itself.
    waitingForPanel_ = true;
    Ref<AiController> self(this);
    // The listener needs its own id to unsubscribe, but add returns the id only after the listener
    // is built, so both share it through a pointer.
    auto id = std::make_shared<Event<>::Id>(0);
    *id = view->onHideEnd.add(this, [self, view, id] {
        view->onHideEnd.remove(*id);
        if (self && self->waitingForPanel_) {
            self->waitingForPanel_ = false;
            self->FeedbackAnimationEnded();
        }
    });
    view->show();
}

void AiController::FeedbackAnimationEnded() {
    LevelControl* lc = presenter();
    if (!lc) return;
    fill(lastGuess.get(), res);
    const int correct = GameUtils::countOf(res[1]), misplaced = GameUtils::countOf(res[2]);
    lc->calculateProgress(correct, misplaced, PlayerType::Opponent);
    lc->recordCorrectDigits(PlayerType::Opponent, correct);
    // A full match keeps the turn: with numberLen 4, 3 correct digits pass it on and 4 do not.
    if (levelManager().currentLevel && correct != levelManager().currentLevel->numberLen) lc->changeTurn(0);
}

void AiController::onFreezeAbility(bool isFrozen) {
    if (!avatar) return;
    avatar->icon = isFrozen ? frozen : normal;
    avatar->color = isFrozen ? frozenTint : normalTint;
}

void AiHolder::create() {
    auto lvl = levelManager().currentLevel;
    if (!lvl || !LevelControl::isDuelType(lvl->type)) return;
    auto* duel = DuelLink::instance();
    // A robot opponent counts as online here, so it gets OpponentPanel rather than AiPanel.
    const bool online = duel && (duel->isMultiplayer() || duel->isRobot());
    const auto& which = online ? OpponentPanel : AiPanel;
    if (which) GameObject::instantiate(which, gameObject());
}

}  // namespace qv
