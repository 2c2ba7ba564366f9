#pragma once
#include <string>
#include <vector>

#include "game/rules/FeedbackLine.h"
#include "game/rules/Link.h"

namespace qv {

// A hand-made level: fixed hidden number, fixed tries and ready-made clues. Never changes at run time.
struct Puzzle {
    std::string puzzleName;          // "Puzzle <k>", k its 1-based place in the list
    std::vector<int> hiddenNumber;   // `length` digits
    int tries = 1;
    int length = 2;
    std::vector<int> revealedIndexes;  // carried, unused
    std::vector<int> scoutedIndexes;   // positions whose digits start scouted on the number pad
    std::vector<FeedbackLine> feedbacks;  // history lines shown before the first guess
    std::vector<Link> links;              // only the first is used
    int difficulty = 0;                   // 0..2

    bool operator==(const Puzzle&) const = default;
};

}  // namespace qv
