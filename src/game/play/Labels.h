#pragma once
#include "engine/Component.h"
#include "engine/Ref.h"

namespace qv {

class Text;

// The labels that keep one value in view: the level's name, its hidden number once shown, the player's
// own duel number, the profile's total score.

// A label showing the current level's name in upper case ("Puzzle 3" shows PUZZLE 3).
class LevelName : public Component {
public:
    const char* kindName() const override { return "LevelName"; }

protected:
    void onEnable() override;
};

// A label that shows the level's hidden number once, when it is first shown.
class HiddenNumber : public Component {
public:
    Ref<Text> label;  // its own label when unset
    const char* kindName() const override { return "HiddenNumber"; }

protected:
    void start() override;
};

// Keeps a label on the player's own duel number (playerNumber), as its digits run together.
class SetSecretNumber : public Component {
public:
    Ref<Text> secretNumberText;  // its own label when unset
    const char* kindName() const override { return "setSecretNumber"; }

protected:
    void start() override;
    void update() override;
};

// The profile's total score, kept current.
class SetScore : public Component {
public:
    Ref<Text> scoreText;
    const char* kindName() const override { return "SetScore"; }

protected:
    void update() override;
};

}  // namespace qv
