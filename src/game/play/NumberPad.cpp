#include "game/play/NumberPad.h"

#include <algorithm>

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "game/play/AnswerScript.h"
#include "game/play/Block.h"
#include "game/play/LevelControl.h"
#include "game/sound/AudioManager.h"
#include "ui/CanvasGroup.h"
#include "ui/KitButton.h"
#include "ui/Tween.h"

namespace qv {

bool HandleNumpadInput::takesDigits(const LevelControl* c) {
    if (!c) return false;
    const RunState& r = c->run();
    if (r.alreadyFinished) return false;
    if (r.playerTurn == 0) return true;
    // Once play is open the board is the player's own: the next guess can be typed while the last one
    // is shown, the turn changes or the opponent plays; only CHECK waits for the turn. Not while the
    // opponent's Freeze holds the player (its pill says so).
    return r.levelStarted && !r.playerFrozen;
}

bool HandleNumpadInput::takesGuess(const LevelControl* c) {
    return c && c->run().playerTurn == 0;
}

void NumpadLock::lateUpdate() {
    const bool keysLocked = !HandleNumpadInput::takesDigits(presenter());
    for (auto& k : digitKeys)
        if (k) k->alpha = keysLocked ? kLockedAlpha : 1;
    const bool checkLocked = !HandleNumpadInput::takesGuess(presenter());
    // A check key already locked by its own rule has the faded look; it must not fade twice.
    if (checkGroup) checkGroup->alpha = checkLocked && check && check->interactable ? kLockedAlpha : 1;
    if (lockIcon && lockIcon->activeSelf() != checkLocked) lockIcon->setActive(checkLocked);
}

void HandleNumpadInput::refuse() {
    if (auto* c = presenter()) c->invalidLinkedGuessCallback.invoke();
    AudioManager::PlaySound("InvalidLink");
}

void HandleNumpadInput::numPadClick(int num) {
    if (num < 0 || num > 9) {
        Debug::logWarning("Number pad key with no digit: " + std::to_string(num));
        return;
    }
    AnswerScript* board = AnswerScript::instance();
    LevelControl* c = presenter();
    if (!board || board->length() == 0) return;
    if (!c || !takesDigits(c)) {
        refuse();
        return;
    }
    auto pinnedAt = [board] { return board->pinned[static_cast<size_t>(board->curIndex)]; };
    if (pinnedAt()) {
        board->getCurrentBlock(true);
        if (pinnedAt()) {
            AudioManager::PlaySound("Disabled");
            return;
        }
    }
    if (!board->linkAllows(num, board->curIndex)) {
        refuse();
        return;
    }
    AudioManager::PlaySound("NumberClick");
    board->guess[static_cast<size_t>(board->curIndex)] = num;
    board->checkValid(num, board->curIndex);
    board->getCurrentBlock(true);
}

void HandleNumpadInput::backspaceClick() {
    AnswerScript* board = AnswerScript::instance();
    if (!board || board->length() == 0) return;
    const auto i = static_cast<size_t>(board->curIndex);
    if (board->guess[i] != -1 && !board->pinned[i]) board->guess[i] = -1;
    board->curIndex = std::clamp(board->curIndex - 1, 0, board->length() - 1);
}

void CheckbuttonControl::start() {
    if (!checkBtn) checkBtn = getComponent<KitButton>();
}

void CheckbuttonControl::update() {
    AnswerScript* board = AnswerScript::instance();
    LevelControl* c = presenter();
    if (!board || !c || board->length() == 0 || !c->run().levelStarted) return;
    if (c->run().alreadyFinished) {
        // The run has its result: nothing more to check, and the key says so under the result card.
        if (checkBtn && checkBtn->interactable) checkBtn->setKitEnabled(false);
        locked = true;
        return;
    }
    if (board->full()) {
        if (locked) {
            unlockedOnce = true;
            AudioManager::PlaySound("CheckLocked");
        }
        if (checkBtn && !checkBtn->interactable) checkBtn->setKitEnabled(true);
        locked = false;
    } else {
        if (!locked && unlockedOnce) AudioManager::PlaySound("CheckLocked");
        if (checkBtn && checkBtn->interactable) checkBtn->setKitEnabled(false);
        locked = true;
    }
}

void InvalidLinkInput::start() {
    if (LevelControl* lc = presenter()) lc->invalidLinkedGuessCallback.add(this, [this] { invalidEffect(); });
}

void InvalidLinkInput::invalidEffect() {
    // A shake started mid-shake would take the shaken scale as its rest scale; start from rest.
    Tweens::kill(gameObject());
    stopAllCoroutines();  // the earlier shake's rewind
    gameObject()->rect.localScale = {1, 1};
    Tweens::shakeScale(gameObject(), duration, strength, 10, 90, true);
    startCoroutine(rewind());
}

Task InvalidLinkInput::rewind() {
    co_await waitForSeconds(duration);
    gameObject()->rect.localScale = {1, 1};
}

}  // namespace qv
