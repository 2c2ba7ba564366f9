/*
 * Tests the solver's single steps: its starting state, deduction from a score, random drawing, and
 * the turn that joins them. Deduction tests feed guesses, then inspect availableDigits, the
 * candidates per position, and constraints, the rules that some of a few (digit at position) pairs
 * are right. Drawing tests set candidates and triedNumbers by hand, because a guess is drawn from
 * the first and redrawn when found in the second. Candidate sets are compared as vectors, so the
 * order of their digits matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "game/ai/solver_fixture.h"
#include "engine/Debug.h"
#include "engine/Random.h"

namespace qv {
namespace {

using test::allDigits;
using test::digits;
using test::feed;
using Set = std::vector<int>;

// Construction from a setup is enough to start play: every position begins with all ten digits,
// whatever the hidden number is.
TEST(SolverStartUp, FreshCandidatesAndNothingTried) {
    Solver s = test::makeSolver("0070", Difficulty::Hard);
    EXPECT_EQ(s.availableDigits, std::vector<Set>(4, allDigits));
    EXPECT_TRUE(s.triedNumbers.empty());
    EXPECT_TRUE(s.constraints.empty());
    EXPECT_EQ(s.tries, 0);
    EXPECT_EQ(s.supermodeIndex, 0);
    EXPECT_EQ(s.secretNumber, digits("0070"));
}

TEST(SolverDeduction, FindsTwentyFourAfterThirteenAndFortyTwo) {
    Solver s = test::makeSolver("24", Difficulty::Easy);
    feed(s, "13");  // 0 correct, 0 misplaced
    const Set without13{0, 2, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(s.availableDigits, (std::vector<Set>{without13, without13}));
    // Both digits occur but neither is in place, so 4 cannot be at 0 nor 2 at 1. That leaves one
    // candidate per position, and the next turn has to guess 24.
    feed(s, "42");  // 0 correct, 2 misplaced
    EXPECT_EQ(s.availableDigits, (std::vector<Set>{{2}, {4}}));
    EXPECT_EQ(s.playTurn(0), (std::array<std::string, 3>{"24", "2", "0"}));
}

TEST(SolverDeduction, MergesDisjointRulesAtNormalOnly) {
    struct Case {
        Difficulty difficulty;
        std::vector<Set> expected;
    } cases[] = {
        {Difficulty::Normal, {{2, 7}, {5, 4}}},
        {Difficulty::Hard, {{2, 7}, {5, 4}}},
        {Difficulty::Easy, {allDigits, allDigits}},
    };
    // The rules are "one of (2 at 0), (5 at 1)" and "one of (7 at 0), (4 at 1)". They share no
    // pair, so together they explain two positions, the whole number: position 0 must be 2 or 7,
    // position 1 must be 5 or 4. Easy stores the same rules but draws no conclusion from the pair.
    for (const auto& c : cases) {
        Solver s = test::makeSolver("24", c.difficulty);
        feed(s, "25");  // 1 correct, 0 misplaced
        feed(s, "74");  // 1 correct, 0 misplaced
        EXPECT_EQ(s.availableDigits, c.expected) << static_cast<int>(c.difficulty);
        ASSERT_EQ(s.constraints.size(), 2u);
        EXPECT_EQ(s.constraints[1].correctDigits, 1);
        EXPECT_EQ(s.constraints[1].RuleConstraints.size(), 2u);
    }
}

TEST(SolverDeduction, SharedPairsAreCountedOnceInTheMerge) {
    // 25 and 27 share the pair (2 at 0): together they explain one position, not two.
    Solver s = test::makeSolver("24", Difficulty::Normal);
    // Adding the two counts would give 2, the full length, and cut position 1 to {5, 7}, losing
    // the true 4.
    feed(s, "25");
    feed(s, "27");
    EXPECT_EQ(s.availableDigits, std::vector<Set>(2, allDigits));
}

TEST(SolverDeduction, CorrectOnlyAtKnownPositionsRemovesEachGuessedDigitInPlace) {
    Solver s = test::makeSolver("123", Difficulty::Easy);
    s.removeAllinIndexBut(0, 1);
    // The known 1 uses up the only correct mark, so 3 is not at 1 and 9 is not at 2. The score
    // does not say which of them is misplaced, so each stays possible elsewhere, and no rule is
    // left to store.
    feed(s, "139");  // 1 correct (the known 1), 1 misplaced
    EXPECT_EQ(s.availableDigits[0], Set{1});
    EXPECT_EQ(s.availableDigits[1], (Set{0, 1, 2, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(s.availableDigits[2], (Set{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(s.constraints.empty());
}

TEST(SolverDeduction, CorrectOnlyAtKnownPositionsWithNothingMisplacedRemovesTheOtherDigitsEverywhere) {
    Solver s = test::makeSolver("158", Difficulty::Easy);
    s.removeAllinIndexBut(0, 1);
    // With no misplaced mark either, 2 and 3 do not occur at all, so both leave both open
    // positions, not just the place where they were guessed.
    feed(s, "123");  // 1 correct (the known 1), nothing misplaced
    EXPECT_EQ(s.availableDigits[0], Set{1});
    EXPECT_EQ(s.availableDigits[1], (Set{0, 1, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(s.availableDigits[2], (Set{0, 1, 4, 5, 6, 7, 8, 9}));
}

TEST(SolverDeduction, OlderRulesAreOnlyReexaminedByALaterRuleMakingScore) {
    Solver s = test::makeSolver("24", Difficulty::Easy);
    feed(s, "25");  // rule: one of (2 at 0), (5 at 1)
    feed(s, "35");  // nothing right: 3 and 5 leave both sets, the rule is not looked at
    EXPECT_EQ(s.availableDigits[0].size(), 8u);
    EXPECT_EQ(s.constraints[0].RuleConstraints.size(), 2u);
    // 5 has already left position 1, so the old rule loses that pair. One pair remains for one
    // correct digit, which fixes 2 at position 0.
    feed(s, "14");  // a new rule: the old one is pruned to (2 at 0) and applied
    EXPECT_EQ(s.constraints[0].RuleConstraints.size(), 1u);
    EXPECT_EQ(s.availableDigits[0], Set{2});
}

TEST(SolverDeduction, EveryDigitPresentKeepsOnlyTheGuessedDigits) {
    Solver s = test::makeSolver("1123", Difficulty::Easy);
    // All four digits are accounted for, so only 1, 2 and 3 remain. None is in place, so each
    // position also drops the digit guessed there: position 0 loses 3, position 1 loses 2.
    feed(s, "3211");  // 0 correct, 4 misplaced
    EXPECT_EQ(s.availableDigits, (std::vector<Set>{{1, 2}, {1, 3}, {2, 3}, {2, 3}}));
    Solver t = test::makeSolver("1123", Difficulty::Easy);
    feed(t, "1312");  // 1 correct, 3 misplaced: all digits known, nothing about places
    EXPECT_EQ(t.availableDigits, std::vector<Set>(4, Set{1, 2, 3}));
}

TEST(SolverDrawing, PrefersTheLastUntriedCombination) {
    Random::seed(3);
    Solver s = test::makeSolver("13", Difficulty::Easy);
    s.availableDigits = {{1, 2}, {3, 4}};
    s.triedNumbers = {digits("13"), digits("14"), digits("24")};
    // Of the four combinations only 23 is untried. A plain draw would hit it about one time in
    // four, so twenty hits in a row show that tried guesses are redrawn.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(s.generateGuess(), digits("23"));
}

TEST(SolverDrawing, GivesUpAfterTenThousandAndOneRedraws) {
    Random::seed(99);
    Solver s = test::makeSolver("12", Difficulty::Easy);
    // The only possible guess is already tried. The redraw limit is what ends the search, and the
    // repeated guess is returned.
    s.availableDigits = {{1}, {2}};
    s.triedNumbers = {digits("12")};
    EXPECT_EQ(s.generateGuess(), digits("12"));
    // One index per position for the first draw and for each of the 10,001 redraws.
    std::mt19937_64 expected(99);
    // Two positions give 2 * (1 + 10001) = 20004 steps. Equal generator states show that even a
    // set with one candidate uses up a draw.
    expected.discard(2 * (1 + Solver::maxRedraws));
    EXPECT_TRUE(Random::generator() == expected);
}

TEST(SolverDrawing, RandomNumbersAreDrawnInTurnOrder) {
    // Normal draws the reveal position first, then one index per position; Easy only the indexes.
    for (Difficulty d : {Difficulty::Easy, Difficulty::Normal}) {
        Random::seed(2024);
        // This draw is used up on the first turn although no reveal is due yet; leaving it out
        // would shift every digit that follows.
        if (d != Difficulty::Easy) Random::range(0, 5);
        std::string expected;
        // Fresh sets hold 0 to 9 in order, so the drawn index is the digit itself.
        for (int i = 0; i < 5; ++i) expected += std::to_string(Random::range(0, 10));
        Random::seed(2024);
        Solver s = test::makeSolver("31415", d);
        EXPECT_EQ(s.playTurn(0)[0], expected) << static_cast<int>(d);
    }
}

TEST(SolverDrawing, EmptyCandidateSetIsRefilled) {
    Debug::clear();
    Solver s = test::makeSolver("58", Difficulty::Easy);
    // Drawing an index needs at least one candidate, so the empty set has to be refilled before
    // the guess can be made.
    s.availableDigits[1].clear();
    const auto guess = s.randomizeGuess();
    EXPECT_EQ(s.availableDigits[1], allDigits);
    EXPECT_EQ(guess.size(), 2u);
    const auto lines = Debug::recent();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("position 1") != std::string::npos; }));
}

TEST(SolverDrawing, FixingAPositionToAnEliminatedDigitStillFixesIt) {
    // Only possible once the number changed under old deductions; the set must not end empty.
    Solver s = test::makeSolver("58", Difficulty::Easy);
    // 5 is not in the set, so merely erasing the other digits would leave nothing.
    s.availableDigits[0] = {1, 2};
    s.removeAllinIndexBut(0, 5);
    EXPECT_EQ(s.availableDigits[0], Set{5});
    s.removeAllinIndexBut(7, 5);  // no such position: logged, nothing changes
    EXPECT_EQ(s.availableDigits.size(), 2u);
}

// A default solver has no number to guess. Even a super-mode turn returns an empty guess with zero
// scores, and nothing is recorded as tried.
TEST(SolverTurn, IdleSolverAnswersWithoutAGuess) {
    Solver s;
    EXPECT_EQ(s.playTurn(1), (std::array<std::string, 3>{"", "0", "0"}));
    EXPECT_TRUE(s.triedNumbers.empty());
}

TEST(SolverTurn, RereadsThePlayersNumberEveryTurn) {
    Solver s = test::makeSolver("11", Difficulty::Easy);
    // These sets allow only the guess 42. It scores 2 only if the number passed to playTurn
    // replaces 11 before scoring.
    s.availableDigits = {{4}, {2}};
    EXPECT_EQ(s.playTurn(0, digits("42")), (std::array<std::string, 3>{"42", "2", "0"}));
    EXPECT_EQ(s.secretNumber, digits("42"));
}

}  // namespace
}  // namespace qv
