/*
 * Checks checkNumber, which counts digits in the right place and digits present elsewhere, in
 * three ways: worked pairs, random pairs against an independent reference, and lengths that
 * disagree. The reference returns the same {correct, misplaced} order, so whole results can be
 * compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "game/ai/solver_fixture.h"
#include "engine/Debug.h"

namespace qv {
namespace {

using test::digits;

// The rule written out plainly: marks per position, then counted.
std::array<int, 2> referenceScore(const std::vector<int>& hidden, const std::vector<int>& guess) {
    // Hidden digits not yet matched. Each is erased once used, so a digit is credited no more
    // often than it occurs.
    std::vector<int> pool = hidden;
    std::vector<int> marks(guess.size(), 0);
    // Exact matches must claim their digits first. For hidden 1123 and guess 1111 both 1s leave
    // the pool here, so the last two guessed 1s find nothing and the score is {2, 0}.
    for (size_t i = 0; i < guess.size(); ++i)
        if (guess[i] == hidden[i]) pool.erase(std::find(pool.begin(), pool.end(), guess[i]));
    // For hidden 1120 and guess 0111 the pool is now {1, 2, 0}: the 0 and the third digit's 1 are
    // misplaced, the last 1 finds none left, giving {1, 2}.
    for (size_t i = 0; i < guess.size(); ++i) {
        if (guess[i] == hidden[i]) {
            marks[i] = 2;
        } else if (auto it = std::find(pool.begin(), pool.end(), guess[i]); it != pool.end()) {
            pool.erase(it);
            marks[i] = 1;
        }
    }
    return {static_cast<int>(std::count(marks.begin(), marks.end(), 2)),
            static_cast<int>(std::count(marks.begin(), marks.end(), 1))};
}

TEST(SolverScoring, WorkedExamples) {
    struct Case {
        const char* hidden;
        const char* guess;
        int correct, misplaced;
    } cases[] = {
        {"1123", "1111", 2, 0}, {"1234", "1111", 1, 0}, {"1234", "4321", 0, 4}, {"1122", "2211", 0, 4},
        {"1120", "0111", 1, 2}, {"24", "42", 0, 2},     {"0070", "7000", 2, 2}, {"0070", "0070", 4, 0},
    };
    for (const auto& c : cases) {
        Solver s = test::makeSolver(c.hidden, Difficulty::Easy);
        const auto r = s.checkNumber(digits(c.guess), s.numberLen);
        EXPECT_EQ(r[0], c.correct) << c.hidden << " / " << c.guess;
        EXPECT_EQ(r[1], c.misplaced) << c.hidden << " / " << c.guess;
    }
}

TEST(SolverScoring, MatchesTheRuleOnRandomPairsOfEveryLength) {
    std::mt19937 rng(12345);
    for (int len = 2; len <= 7; ++len) {
        for (int n = 0; n < 10000; ++n) {
            // Every other pair from three digits only, so repeats are the rule rather than the exception.
            std::uniform_int_distribution<int> digit(0, n % 2 ? 9 : 2);
            std::vector<int> hidden(static_cast<size_t>(len)), guess(static_cast<size_t>(len));
            for (auto& d : hidden) d = digit(rng);
            for (auto& d : guess) d = digit(rng);
            // No setup is needed, since scoring takes the number from secretNumber and the length
            // as an argument.
            Solver s;
            s.secretNumber = hidden;
            ASSERT_EQ(s.checkNumber(guess, len), referenceScore(hidden, guess))
                << "length " << len << " pair " << n;
        }
    }
}

TEST(SolverScoring, ScoresOnlyThePositionsBothNumbersHave) {
    Debug::clear();
    Solver s = test::makeSolver("1234", Difficulty::Easy);
    EXPECT_EQ(s.checkNumber(digits("21"), 4), (std::array<int, 2>{0, 2}));
    EXPECT_FALSE(Debug::recent().empty());
    // Only 12 is compared with 12. Over all four digits the swapped 4 and 3 would add two
    // misplaced.
    EXPECT_EQ(s.checkNumber(digits("1243"), 2), (std::array<int, 2>{2, 0}));
}

}  // namespace
}  // namespace qv
