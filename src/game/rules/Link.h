#pragma once

namespace qv {

// A link between two positions of the hidden number: digit at index1 = digit at index2 + difference.
// The board's link and the puzzles' link clues are this record.
struct Link {
    int index1 = 0;
    int index2 = 0;
    int difference = 0;

    bool operator==(const Link&) const = default;
};

}  // namespace qv
