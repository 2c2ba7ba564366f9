#pragma once
#include <array>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "ui/Color.h"

namespace qv {

class Image;
class LevelControl;
class Text;

// One position of the guess board: shows the digit typed there, the cursor and the link marker, and
// moves the cursor to itself when tapped.
class Block : public Component {
public:
    static constexpr Color kSelected{58, 178, 238, 255};
    static constexpr Color kDeselected{255, 255, 255, 255};

    Ref<GameObject> currentNumber;            // the digit picture on show, if any
    int index = 0;                            // position on the board
    std::array<GameObject::Prefab, 10> digit; // the ten digit pictures; built in code when empty
    int dig = -1;                             // digit on show, -1 = none
    bool isSelected = false;
    Ref<GameObject> linkIm;                   // link marker; its text reads "A" or "B"
    Ref<Image> highlight;                     // the picture that shows selection and checkpoint colours
    Ref<Image> face;                          // the tile's face: filled with the accent while selected
    Ref<GameObject> digitHolder;              // where digit pictures go
    Ref<Text> checkMark;                      // a checkpoint result as a glyph, not colour alone

    // A tap: moves the board's cursor here unless the position is pinned or permanent.
    void touched();
    void select();
    void deselect();
    // Builds a block of w x h: link marker above, tile, pin button below.
    static GameObject* build(GameObject* parent, LevelControl* presenter, float w, float h);
    // A digit picture: the digit as a big bold number.
    static GameObject* makeDigit(GameObject* parent, int d);
    const char* kindName() const override { return "Block"; }

protected:
    void awake() override;
    void update() override;

private:
    void paintFace();
};

}  // namespace qv
