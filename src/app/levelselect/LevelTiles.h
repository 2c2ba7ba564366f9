#pragma once
#include <vector>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"

namespace qv {

class Text;

// The tiles of the level select: an open one leads to its level, a locked one says no, a cleared one
// shows its stars.

// A level or puzzle tile of the level select: its child label holds its number; pressing it opens that
// level or puzzle through the loading screen.
class OpenClick : public Component {
public:
    void StartGame();
    void StartPuzzle();
    // The whole number in the tile's label, or -1.
    int number() const;
    const char* kindName() const override { return "OpenClick"; }
};

// A locked level-select tile: pressing it only says no.
class LevelLocked : public Component {
public:
    void levelLocked();
    const char* kindName() const override { return "LevelLocked"; }
};

// The stars of a cleared campaign tile, from the level's stored best score.
class ShowStarsLevel : public Component {
public:
    Ref<Text> leveNum;                   // the tile's number label
    std::vector<Ref<GameObject>> stars;  // hidden until earned
    const char* kindName() const override { return "ShowStarsLevel"; }

protected:
    void start() override;
};

// The stars of a cleared puzzle tile, from the puzzle's stored best score.
class ShowStarsPuzzle : public Component {
public:
    Ref<Text> leveNum;
    std::vector<Ref<GameObject>> stars;
    const char* kindName() const override { return "ShowStarsPuzzle"; }

protected:
    void start() override;
};

// Makes the first `count` of `stars` visible and hides the rest.
void showFirstStars(const std::vector<Ref<GameObject>>& stars, int count);
// The whole number in a label, or -1.
int tileNumber(const Text* label);

}  // namespace qv
