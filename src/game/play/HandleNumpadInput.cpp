#include "game/play/HandleNumpadInput.h"

#include <algorithm>

#include "game/play/AnswerScript.h"
#include "game/play/Block.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "game/rules/LevelControl.h"
#include "game/sound/AudioManager.h"

namespace qv {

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
    if (!c || c->playerTurn != 0) {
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
