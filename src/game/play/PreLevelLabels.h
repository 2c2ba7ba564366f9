#pragma once
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "game/rules/LevelEnums.h"

namespace qv {

class Image;
class Text;

// The small labels of the pre-level card. Each writes the current level's value into its text (its own,
// or the first among its children) once, when it first shows.
class LevelLabel : public Component {
public:
    Ref<Text> text;

protected:
    void start() override;
    // The text to show, or nothing to leave the label as it is.
    virtual bool value(std::string& out) const = 0;
};

// The level's name as it is.
class SetLevelName : public LevelLabel {
public:
    const char* kindName() const override { return "SetLevelName"; }

protected:
    bool value(std::string& out) const override;
};

// The level type in words: "Tutorial", "Duel", "Time Trial", "Tries", "Checkpoints", "Timed Duel".
class SetLevelMode : public LevelLabel {
public:
    const char* kindName() const override { return "SetLevelMode"; }

protected:
    bool value(std::string& out) const override;
};

// The number of digits.
class DigitsSet : public LevelLabel {
public:
    const char* kindName() const override { return "DigitsSet"; }

protected:
    bool value(std::string& out) const override;
};

// The clock's seconds, only for a level with a clock.
class TimeSet : public LevelLabel {
public:
    const char* kindName() const override { return "TimeSet"; }

protected:
    bool value(std::string& out) const override;
};

// The tries allowed, only for a level with a limit.
class StepsSet : public LevelLabel {
public:
    const char* kindName() const override { return "StepsSet"; }

protected:
    bool value(std::string& out) const override;
};

// "Easy", "Normal" or "Hard" in the difficulty's colour.
class DifficultySet : public LevelLabel {
public:
    const char* kindName() const override { return "DifficultySet"; }

protected:
    void start() override;
    bool value(std::string& out) const override;
};

// The level type's picture and name. sprites (icon names), one per type so that a type looks the same
// wherever it is shown (here, the help page): duel, tries, time trial, puzzle, checkpoints, timed duel,
// tutorial.
class TypeSet : public Component {
public:
    static const std::vector<std::string>& defaultSprites();
    std::vector<std::string> sprites = defaultSprites();
    Ref<Image> picture;
    Ref<Text> label;
    const char* kindName() const override { return "TypeSet"; }

    // The sprite a level type shows (a Steps level that is a puzzle has its own).
    static size_t spriteOf(LevelType type, bool puzzle);
    // The icon of a level type as TypeSet shows it by default.
    static std::string iconOf(LevelType type, bool puzzle);

protected:
    void start() override;
};

}  // namespace qv
