#pragma once
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"
#include "game/rules/LevelEnums.h"
#include "game/rules/LevelUnlock.h"

namespace qv {

class KitButton;
class ScrollArea;
class Text;

// The level-select grid: the campaign levels or the puzzles as tiles (cleared, open, locked) under the
// object it sits on, the two tabs, the puzzle tab's lock, and the scroll to the player's next tile.
class LevelGrid : public Component {
public:
    Ref<Text> title;
    // Tile templates; the grid names each copy and writes its number into the copy's first label.
    GameObject::Prefab levelOpen, levelLocked, levelClear, puzzleOpen, puzzleClear;
    Ref<ScrollArea> scrollArea;
    LevelKind currentlyDisplayed = LevelKind::Normal;
    // The puzzle list opens after more than this many campaign levels.
    int unlockLevel = LevelUnlock::kDefaultUnlockLevel;
    // The tabs and the puzzle tab's information line (may be absent).
    Ref<KitButton> normalTab, puzzleTab;
    Ref<Text> puzzleInfo;

    void displayLevels();
    void displayPuzzles();
    void switchToNormal();
    void switchToPuzzles();
    // Destroys every tile, never the grid itself.
    void clearGrid();
    // Disables the puzzle tab and explains why while too few levels are beaten.
    void UnlockPuzzles();
    // After the tiles are laid out: scroll so that the row of the next tile shows.
    Task refresh();
    // The scroll position the last refresh set (for checks).
    float lastScrollPosition() const { return lastScroll_; }

    const char* kindName() const override { return "LevelGrid"; }

protected:
    void start() override;

private:
    size_t completedLevels() const;
    size_t completedPuzzles() const;
    GameObject* addTile(const GameObject::Prefab& tmpl, const std::string& name, int number);
    void markTabs();
    float lastScroll_ = 1;
};

}  // namespace qv
