#pragma once
#include <optional>
#include <vector>

#include "game/rules/Link.h"

namespace qv {

// How many tries a careful player needs, at most, to be sure of hitting a number known to be one of a few
// candidates. Every try counts, the winning one included (the last try of a puzzle shows no counts, so
// it must be a hit).
class PuzzleStrategy {
public:
    // Sets up to this size are solved exactly; larger ones get a greedy plan (still a real strategy, so
    // the answer never understates what the player needs).
    static constexpr size_t kExactLimit = 8;
    static constexpr size_t kMaxCandidates = 64;

    // Worst-case tries of the best plan found, choosing every guess from the candidates and from other
    // numbers of that length that keep `link` (the board refuses any other guess): all of them up to four
    // digits, a fixed spread sample of them above. A plan always exists, so the result is an upper bound
    // on the true optimum and exact for most small sets. 0 for no candidates; -1 when there are more than
    // kMaxCandidates or they are not all `length` digits.
    static int worstCaseTries(const std::vector<std::vector<int>>& candidates, int length,
                              const std::optional<Link>& link);
};

}  // namespace qv
