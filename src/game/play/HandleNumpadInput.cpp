#include "game/play/HandleNumpadInput.h"

#include <algorithm>

#include "game/play/AnswerScript.h"
#include "game/play/Block.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "game/rules/LevelControl.h"
#include "game/sound/AudioManager.h"
#include "ui/CanvasGroup.h"
#include "ui/KitButton.h"

namespace qv {

bool HandleNumpadInput::takesDigits() {
    LevelControl* c = LevelControl::instance();
    return c && c->run().playerTurn == 0;
}

void NumpadLock::lateUpdate() {
    const bool locked = !HandleNumpadInput::takesDigits();
    for (auto& k : digitKeys)
        if (k) k->alpha = locked ? kLockedAlpha : 1;
    // A check key already locked by its own rule has the faded look; it must not fade twice.
    if (checkGroup) checkGroup->alpha = locked && check && check->interactable ? kLockedAlpha : 1;
    if (lockIcon && lockIcon->activeSelf() != locked) lockIcon->setActive(locked);
}

void HandleNumpadInput::refuse() {
    if (auto* c = LevelControl::instance()) c->_invalidLinkedGuessCallback.invoke();
    AudioManager::PlaySound("InvalidLink");
}

void HandleNumpadInput::numPadClick(GameObject* btn) {
    if (!btn || btn->name.size() != 2 || btn->name[1] < '0' || btn->name[1] > '9') {
        Debug::logWarning("Number pad key without a digit in its name");
        return;
    }
    const int num = btn->name[1] - '0';
    AnswerScript* board = AnswerScript::instance();
    LevelControl* c = LevelControl::instance();
    if (!board || board->length() == 0) return;
    if (!c || c->run().playerTurn != 0) {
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

}  // namespace qv
