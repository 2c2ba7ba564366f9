/*
 * Polls the board each frame and compares whether it is full with the remembered locked state, so
 * the sound marks a change and is not repeated while nothing changes.
 */
#include "game/play/CheckbuttonControl.h"

#include "game/play/AnswerScript.h"
#include "game/rules/LevelControl.h"
#include "game/sound/AudioManager.h"
#include "ui/KitButton.h"

namespace qv {

void CheckbuttonControl::start() {
    if (!checkBtn) checkBtn = getComponent<KitButton>();
}

void CheckbuttonControl::update() {
    AnswerScript* board = AnswerScript::instance();
    LevelControl* c = LevelControl::instance();
    if (!board || !c || board->length() == 0 || !c->run().levelStarted) return;
    if (board->full()) {
        // locked starts false, so a board already full when play opens makes no sound and leaves
        // unlockedOnce unset.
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

}  // namespace qv
