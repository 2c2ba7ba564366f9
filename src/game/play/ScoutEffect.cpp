#include "game/play/ScoutEffect.h"

#include <algorithm>
#include <charconv>

#include "game/play/LevelControl.h"
#include "game/rules/LevelManager.h"
#include "ui/Image.h"

namespace qv {

int ScoutEffect::digitOfKey(const std::string& name) {
    if (name == "Check") return 10;
    if (name.size() < 2) return -1;
    int d = -1;
    const char* first = name.data() + 1;
    const char* last = name.data() + name.size();
    auto [end, ec] = std::from_chars(first, last, d);
    return ec == std::errc() && end == last ? d : -1;
}

void ScoutEffect::start() {
    num = digitOfKey(gameObject()->name);
    if (!keyImage) keyImage = getComponent<Image>();
}

bool ScoutEffect::checkIfScoutedInPuzzle() const {
    auto puzzle = levelManager().currentPuzzle;
    auto lvl = levelManager().currentLevel;
    if (!puzzle || !lvl) return false;
    for (int i : puzzle->scoutedIndexes)
        if (i >= 0 && static_cast<size_t>(i) < lvl->secretNumber.size() && lvl->secretNumber[static_cast<size_t>(i)] == num)
            return true;
    return false;
}

void ScoutEffect::activateScout() {
    if (!levelManager().currentPuzzle && effect) activeEffect = GameObject::instantiate(effect, gameObject());
    if (keyImage) keyImage->color = scoutedButton;
    effectInplace = true;
}

void ScoutEffect::update() {
    LevelControl* lc = presenter();
    if (!effectInplace) {
        if (levelManager().currentPuzzle && checkIfScoutedInPuzzle()) activateScout();
        auto lvl = levelManager().currentLevel;
        const auto holds = [this](const std::vector<int>& digits) { return std::find(digits.begin(), digits.end(), num) != digits.end(); };
        if (!effectInplace && lc && lc->run().scouted && lvl && (holds(lvl->secretNumber) || holds(lvl->scoutedDigits)))
            activateScout();
    }
    if (lc && lc->run().alreadyFinished && activeEffect) {
        GameObject::destroy(activeEffect.get());
        activeEffect.reset();
    }
}

}  // namespace qv
