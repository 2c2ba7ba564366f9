#include "game/rules/PuzzleManager.h"

#include "engine/GameObject.h"

namespace qv {

PuzzleManager* PuzzleManager::get() {
    if (!instance) {
        auto* o = GameObject::create("PuzzleManager");
        GameObject::dontDestroyOnLoad(o);
        o->addComponent<PuzzleManager>();
    }
    return instance.get();
}

void PuzzleManager::awake() {
    if (instance && instance.get() != this) {
        GameObject::destroy(gameObject());
        return;
    }
    instance = this;
    if (PuzzleList::count() == 0) PuzzleList::loadContent();
    puzzles = PuzzleList::puzzles();
}

void PuzzleManager::onDestroy() {
    if (instance.get() == this) instance.reset();
}

PuzzleList::Ptr PuzzleManager::getPuzzleNumber(int number) const {
    if (number < 1 || static_cast<size_t>(number) > puzzles.size()) return nullptr;
    return puzzles[number - 1];
}

}  // namespace qv
