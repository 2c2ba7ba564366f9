#pragma once
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "ui/Color.h"
#include "game/play/LevelPart.h"

namespace qv {

class Image;

// The scouted marker of one number-pad key: marks the key once a Scout has finished and its digit is in
// the hidden number, or from the start when a puzzle lists the digit's position as scouted.
class ScoutEffect : public LevelPart {
public:
    using LevelPart::LevelPart;
    int num = -1;                    // the key's digit (10 for "Check"), read from its name at start
    GameObject::Prefab effect;       // the marker shown on a scouted key outside puzzles
    Ref<GameObject> activeEffect;    // the marker copy on show
    Ref<Image> keyImage;             // the key's face; the key's own Image when unset
    Color scoutedButton = palette::correct;  // the face's colour once scouted
    bool effectInplace = false;

    // The puzzle lists a position whose hidden digit is this key's digit.
    bool checkIfScoutedInPuzzle() const;
    void activateScout();
    // The digit a key's name stands for: "Check" 10, else the name after its first letter; -1 if none.
    static int digitOfKey(const std::string& name);
    const char* kindName() const override { return "ScoutEffect"; }

protected:
    void start() override;
    void update() override;
};

}  // namespace qv
