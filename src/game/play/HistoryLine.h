#pragma once
#include <string>

#include "engine/Component.h"

namespace qv {

class GameObject;

// One scored guess on screen. Writes into the first three text labels among its children, in order:
// the guess, the correct count and the misplaced count. Used by the history and the opponent panels.
class HistoryLine : public Component {
public:
    void setHistoryLine(const std::string& num, int b, int k);
    // A line in the house look: the guess, then ● and the correct count, ◐ and the misplaced count.
    static GameObject* build(GameObject* parent, const std::string& name, float w, float h, float fontSize = 60);
    // Marks a line as a given clue (a puzzle's), so it never reads as one of the player's own guesses: a
    // "CLUE" tag after the guess and a tint of its own.
    static void markAsClue(GameObject* line);
    const char* kindName() const override { return "HistoryLine"; }
};

}  // namespace qv
