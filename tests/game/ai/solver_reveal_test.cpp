#include <gtest/gtest.h>

#include <cstdio>

#include "game/ai/solver_fixture.h"
#include "engine/Debug.h"
#include "engine/Random.h"

namespace qv {
namespace {

using test::digits;

struct Reveal {
    int turn;
    int position;
};

// Plays `turns` turns and collects the periodic reveals from the log. Between turns
// the solver forgets what it learned, so the game never ends and every guess is a
// fresh draw: a revealed position can only be right because of the reveal.
std::vector<Reveal> playAndCollectReveals(Solver& s, int turns, std::vector<std::vector<int>>& guesses) {
    std::vector<Reveal> reveals;
    for (int t = 0; t < turns; ++t) {
        Debug::takeNew();
        guesses.push_back(digits(s.playTurn(0)[0]));
        for (const auto& l : Debug::takeNew()) {
            Reveal r{};
            if (std::sscanf(l.c_str(), "Solver: revealed position %d on turn %d", &r.position, &r.turn) == 2)
                reveals.push_back(r);
        }
        s.initializedDigitsAvailable();
        s.triedNumbers.clear();
        s.constraints.clear();
    }
    return reveals;
}

TEST(SolverReveal, RemotePeriodIsUsedOnlyWithinOneToSixty) {
    struct Case {
        Difficulty difficulty;
        int normalAi, hardAi, period;
    } cases[] = {
        {Difficulty::Normal, 18, 5, 18}, {Difficulty::Hard, 18, 5, 5},   {Difficulty::Normal, 0, 5, 5},
        {Difficulty::Hard, 18, 61, 5},   {Difficulty::Hard, 18, -3, 5},  {Difficulty::Normal, 1, 5, 1},
        {Difficulty::Normal, 60, 5, 60}, {Difficulty::Easy, 30, 40, 5},
    };
    for (const auto& c : cases) {
        Solver s = test::makeSolver("1234", c.difficulty, c.normalAi, c.hardAi);
        EXPECT_EQ(s.remoteDifficultyVar, c.period)
            << static_cast<int>(c.difficulty) << " " << c.normalAi << " " << c.hardAi;
    }
}

TEST(SolverReveal, PeriodicRevealTurns) {
    struct Case {
        Difficulty difficulty;
        int normalAi, hardAi;
        std::vector<int> turns;
    } cases[] = {
        {Difficulty::Normal, 18, 5, {19, 37, 55}},
        {Difficulty::Hard, 18, 5, {6, 11, 16, 21, 26, 31, 36, 41, 46, 51, 56}},
        {Difficulty::Hard, 18, 61, {6, 11, 16, 21, 26, 31, 36, 41, 46, 51, 56}},
        {Difficulty::Normal, 0, 5, {6, 11, 16, 21, 26, 31, 36, 41, 46, 51, 56}},
        {Difficulty::Easy, 1, 1, {}},
    };
    Random::seed(5);
    for (const auto& c : cases) {
        Solver s = test::makeSolver("3141592", c.difficulty, c.normalAi, c.hardAi);
        std::vector<std::vector<int>> guesses;
        const auto reveals = playAndCollectReveals(s, 60, guesses);
        std::vector<int> turns;
        for (const auto& r : reveals) {
            turns.push_back(r.turn);
            // The reveal comes before the draw, so that turn's guess already has the digit.
            EXPECT_EQ(guesses[static_cast<size_t>(r.turn - 1)][static_cast<size_t>(r.position)],
                      s.secretNumber[static_cast<size_t>(r.position)]);
        }
        EXPECT_EQ(turns, c.turns) << static_cast<int>(c.difficulty) << " " << c.normalAi << " " << c.hardAi;
        EXPECT_EQ(s.tries, c.difficulty == Difficulty::Easy ? 0 : 60);
    }
}

TEST(SolverReveal, SuperModeRevealsFromTheLeftInTheSameTurn) {
    Random::seed(11);
    for (Difficulty d : {Difficulty::Easy, Difficulty::Hard}) {
        Solver s = test::makeSolver("9081726", d);
        // Positions already known do not change the order.
        s.removeAllinIndexBut(2, 8);
        s.removeAllinIndexBut(5, 2);
        for (int turn = 1; turn <= 7; ++turn) {
            const auto guess = digits(s.playTurn(1)[0]);
            EXPECT_EQ(s.supermodeIndex, turn);
            for (int i = 0; i < turn; ++i) {
                EXPECT_EQ(guess[static_cast<size_t>(i)], s.secretNumber[static_cast<size_t>(i)]) << turn;
                EXPECT_EQ(s.availableDigits[static_cast<size_t>(i)].size(), 1u);
            }
            if (guess == s.secretNumber) break;
        }
        // Past the last position a super-mode turn reveals nothing and stays in range.
        s.supermodeIndex = 7;
        EXPECT_EQ(s.playTurn(1)[1], "7");
        EXPECT_EQ(s.supermodeIndex, 7);
    }
}

}  // namespace
}  // namespace qv
