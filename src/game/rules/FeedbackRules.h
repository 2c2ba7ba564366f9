#pragma once
#include <array>
#include <span>
#include <string>

namespace qv {

// The counting and text helpers the guess history uses.
class FeedbackRules {
public:
    // {number of 2 marks (correct), number of 1 marks (misplaced)}.
    static std::array<int, 2> getResult(std::span<const int> num);
    // The digits run together: {0, 4, 7} gives "047".
    static std::string getNumberString(std::span<const int> num);
};

}  // namespace qv
