#pragma once
#include <cstddef>
#include <string>

namespace qv {

// How a level-select tile looks: beaten, the next to beat, or out of reach.
enum class TileState { Locked, Open, Cleared };

// The level-select screen's locking rule, from the counts of the profile's completion lists.
class LevelUnlock {
public:
    static constexpr int kDefaultUnlockLevel = 10;

    // Campaign level n: cleared below the count, open at it, locked above.
    static TileState levelTile(int n, size_t completedLevels);
    // Puzzle k (1-based): cleared up to the count, open at count + 1, locked above.
    static TileState puzzleTile(int k, size_t completedPuzzles);
    // The puzzle tab opens once more than `unlockLevel` campaign levels are beaten.
    static bool puzzlesUnlocked(size_t completedLevels, int unlockLevel = kDefaultUnlockLevel);
    // The closed puzzle tab's information text.
    static std::string puzzleLockText(int unlockLevel = kDefaultUnlockLevel);
    // Vertical scroll position (1 top) that shows the row of the next tile: 1 - (n/3*3)/total, three
    // tiles per row. 1 when the list is empty.
    static float scrollPosition(size_t completedCount, size_t total);
};

}  // namespace qv
