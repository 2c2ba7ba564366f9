#include "game/play/InvalidLinkInput.h"

#include "engine/GameObject.h"
#include "game/rules/LevelControl.h"
#include "ui/Tween.h"

namespace qv {

void InvalidLinkInput::start() {
    if (LevelControl* lc = LevelControl::instance()) lc->_invalidLinkedGuessCallback.add(this, [this] { invalidEffect(); });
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
