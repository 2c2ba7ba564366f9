#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "game/ai/GameReview.h"
#include "game/rules/Link.h"

namespace qv {

class LevelControl;

// What the abilities have shown the player so far in a run, each with the number of guesses scored
// before it: a digit fixed in its place (by Reveal, by the link filling in a revealed digit's partner, or a
// checkpoint pin that proved right), the board's link, and once a Scout has ended, the digits of the
// number. It only reads the board and the run.
class RevealLog {
public:
    // Looks at the board and the presenter's run for anything shown since the last look; true when there was.
    bool poll(size_t guessesSoFar, const LevelControl* presenter);
    const std::vector<ReviewReveal>& reveals() const { return reveals_; }

private:
    std::vector<ReviewReveal> reveals_;
    std::vector<bool> placeShown_;
    std::optional<Link> link_;
    bool scouted_ = false;
};

}  // namespace qv
