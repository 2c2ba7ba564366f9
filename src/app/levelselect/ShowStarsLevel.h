#pragma once
#include <vector>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"

namespace qv {

class Text;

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
