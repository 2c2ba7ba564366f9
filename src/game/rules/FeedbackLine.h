#pragma once
#include <string>

namespace qv {

// One scored guess as the history shows it; puzzles carry ready-made ones as clues.
struct FeedbackLine {
    std::string guess;  // the guessed digits run together
    int correct = 0;
    int misplaced = 0;

    bool operator==(const FeedbackLine&) const = default;
};

}  // namespace qv
