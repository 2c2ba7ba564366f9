#include "game/rules/LevelUnlock.h"

namespace qv {

TileState LevelUnlock::levelTile(int n, size_t completedLevels) {
    if (n < 0) return TileState::Locked;
    const auto i = static_cast<size_t>(n);
    if (i > completedLevels) return TileState::Locked;
    return i == completedLevels ? TileState::Open : TileState::Cleared;
}

TileState LevelUnlock::puzzleTile(int k, size_t completedPuzzles) { return levelTile(k - 1, completedPuzzles); }

bool LevelUnlock::puzzlesUnlocked(size_t completedLevels, int unlockLevel) {
    return unlockLevel < 0 || completedLevels > static_cast<size_t>(unlockLevel);
}

std::string LevelUnlock::puzzleLockText(int unlockLevel) {
    return "Unlocks after normal lvl " + std::to_string(unlockLevel);
}

float LevelUnlock::scrollPosition(size_t completedCount, size_t total) {
    if (total == 0) return 1;
    return 1.0f - static_cast<float>(completedCount / 3 * 3) / static_cast<float>(total);
}

}  // namespace qv
