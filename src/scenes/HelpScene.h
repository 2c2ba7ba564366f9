#pragma once
#include "scenes/ScreenContext.h"
#include <array>
#include <string>

namespace qv {

// "Help": how to play, worked examples of Correct and Misplaced, the level types and the abilities,
// in one scrolling page.
void buildHelpScene(const ScreenContext& ctx);

// One worked example of the page; its counts are the game's own scoring of the two numbers.
struct HelpExample {
    std::string hidden, guess, why;
    std::array<int, 2> counts() const;  // {correct, misplaced}
};
const std::array<HelpExample, 4>& helpExamples();

}  // namespace qv
