#pragma once
#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "game/rules/Link.h"
#include "game/rules/Puzzle.h"

namespace qv {

// The hidden numbers a player cannot yet rule out at the start of a puzzle: those that give every clue
// line its counts, keep the link the board shows (the first one) and hold every digit the number pad
// marks as scouted. Revealed positions are not used: the game never shows them.
class PuzzleCandidates {
public:
    static constexpr size_t kKeepAll = std::numeric_limits<size_t>::max();

    // Counts the fitting numbers by trying all 10^length of them (a 7-digit puzzle takes a fraction of a
    // second). The first `keep` of them, in increasing order, go into `out` when it is given. A puzzle
    // whose length is not 1..7 or whose clue guesses are not `length` digits has none.
    static long long count(const Puzzle& p, std::vector<std::vector<int>>* out = nullptr, size_t keep = kKeepAll);

    // The link the player sees: the puzzle's first link when both ends are positions of the number.
    static std::optional<Link> shownLink(const Puzzle& p);
    // Whether `number` keeps `link` (digit at index1 = digit at index2 + difference).
    static bool keepsLink(std::span<const int> number, const Link& link);

    // {correct, misplaced} from per-digit counts: misplaced = sum over digits of the smaller count minus
    // correct. Gives the same pair as Scoring::score for any two numbers of digits 0-9.
    static std::array<int, 2> quickScore(std::span<const int> guess, std::span<const int> hidden);
};

}  // namespace qv
