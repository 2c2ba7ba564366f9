#include "game/play/Pin.h"

#include "game/play/AnswerScript.h"
#include "game/play/Block.h"
#include "game/play/LevelControl.h"
#include "game/rules/LevelManager.h"
#include "ui/Image.h"
#include "ui/Selectable.h"

namespace qv {

void Pin::start() {
    if (!b) b = gameObject()->getComponentInParent<Block>();
    if (auto* btn = getComponent<Button>()) btn->onClick.add(this, [this] { StartPin(); });
}

void Pin::update() {
    AnswerScript* board = AnswerScript::instance();
    if (!board || !b) return;
    const auto i = static_cast<size_t>(b->index);
    if (i >= board->pinned.size()) return;
    if (!pinned && board->pinned[i]) {
        showTurned(true);
        pinned = true;
    } else if (pinned && !board->pinned[i]) {
        showTurned(false);
        pinned = false;
    }
}

void Pin::showTurned(bool on) {
    if (icon) icon->color = on ? palette::bgTop : palette::textDim;
    if (background) background->color = on ? palette::accent : palette::panel;
}

void Pin::StartPin() {
    AnswerScript* board = AnswerScript::instance();
    if (!board || !b) return;
    const int pos = b->index;
    const auto i = static_cast<size_t>(pos);
    if (i >= board->guess.size()) return;
    if (!pinned) {
        if (board->guess[i] == -1) return;
        auto lvl = levelManager().currentLevel;
        if (lvl && lvl->type == LevelType::TimedCheckPoints) {
            if (auto* c = presenter()) c->Checkpoint(pos);
            board->permanent[i] = true;
        }
        board->pinned[i] = true;
    } else if (!board->permanent[i]) {
        board->pinned[i] = false;
    }
}

}  // namespace qv
