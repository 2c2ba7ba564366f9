#pragma once
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"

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

// The level type's picture and name. sprites: duel, tries, timed, puzzle (icon names).
class TypeSet : public Component {
public:
    std::vector<std::string> sprites{"trophy", "steps", "clock", "pin"};
    Ref<Image> picture;
    Ref<Text> label;
    const char* kindName() const override { return "TypeSet"; }

protected:
    void start() override;
};

}  // namespace qv
