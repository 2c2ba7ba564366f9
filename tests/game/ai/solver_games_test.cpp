/*
 * Plays whole games through playTurn and checks that they end in time, repeat no guess and keep
 * the hidden digits among the candidates. Each game gets a fresh solver inside playChecked, so
 * what carries over between games is the global Random stream and the Debug log. The tests
 * therefore seed Random first, and the long one also clears the log it inspects at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "game/ai/solver_fixture.h"
#include "engine/Debug.h"
#include "engine/Random.h"

namespace qv {
namespace {

struct GameLog {
    std::vector<std::string> guesses;
    bool found = false;
};

// Plays until the number is found or `maxTurns` pass, checking after every turn that
// the true digit is still a candidate everywhere and that no guess came back.
GameLog playChecked(Difficulty difficulty, const std::vector<int>& hidden, int maxTurns) {
    SolverSetup setup;
    setup.numberLen = static_cast<int>(hidden.size());
    setup.aiDifficulty = difficulty;
    setup.playerNumber = hidden;
    Solver s(setup);
    GameLog log;
    std::set<std::string> seen;
    for (int turn = 1; turn <= maxTurns && !log.found; ++turn) {
        const auto r = s.playTurn(0);
        log.guesses.push_back(r[0]);
        EXPECT_TRUE(seen.insert(r[0]).second) << "repeated guess " << r[0];
        for (size_t i = 0; i < hidden.size(); ++i) {
            const auto& set = s.availableDigits[i];
            EXPECT_NE(std::find(set.begin(), set.end(), hidden[i]), set.end())
                << "lost digit " << hidden[i] << " at " << i << " on turn " << turn;
        }
        // The reply holds guess, correct count and misplaced count as text; a four-digit game is
        // won when the second entry is "4".
        log.found = std::stoi(r[1]) == setup.numberLen;
        // EXPECT records a failure and carries on, so without this a broken solver would report
        // again on every remaining turn.
        if (::testing::Test::HasFailure()) break;
    }
    return log;
}

std::vector<int> randomNumber(int len) {
    std::vector<int> n;
    for (int i = 0; i < len; ++i) n.push_back(Random::range(0, 10));
    return n;
}

TEST(SolverGames, FindsEveryNumberWithinABoundAndNeverRepeats) {
    // Far above the worst of 10,000 simulated games per length (docs/duelsim.md).
    const int bound[8] = {0, 0, 30, 50, 90, 150, 250, 400};
    Random::seed(77);
    Debug::clear();
    for (Difficulty d : {Difficulty::Easy, Difficulty::Normal, Difficulty::Hard}) {
        for (int len = 2; len <= 7; ++len) {
            for (int game = 0; game < 150; ++game) {
                const auto hidden = randomNumber(len);
                // The table is indexed by length: entries 0 and 1 are padding, and length 4 gets
                // 90 turns.
                const auto log = playChecked(d, hidden, bound[len]);
                ASSERT_TRUE(log.found) << "difficulty " << static_cast<int>(d) << " length " << len;
                // A game can be won after a failed check, so found alone would let the loop run
                // on.
                ASSERT_FALSE(::testing::Test::HasFailure());
            }
        }
    }
    // Sound deductions never empty a candidate set.
    for (const auto& l : Debug::recent()) EXPECT_EQ(l.find("no digit left"), std::string::npos) << l;
}

TEST(SolverGames, EveryTwoDigitNumberIsFoundBeforeTheSpaceRunsOut) {
    Random::seed(8);
    for (Difficulty d : {Difficulty::Easy, Difficulty::Normal, Difficulty::Hard})
        for (int n = 0; n < 100; ++n) {
            // Splitting into tens and units keeps the leading zero: 7 is played as {0, 7}. There
            // are 100 such numbers, so 100 turns without a repeat must reach the hidden one.
            const auto log = playChecked(d, {n / 10, n % 10}, 100);
            ASSERT_TRUE(log.found) << n;
        }
}

TEST(SolverGames, SeededGamesRepeatExactly) {
    for (Difficulty d : {Difficulty::Easy, Difficulty::Normal, Difficulty::Hard}) {
        Random::seed(4242);
        const auto first = playChecked(d, test::digits("907315"), 400);
        // Without seeding again, the second game would continue the stream where the first
        // stopped.
        Random::seed(4242);
        const auto second = playChecked(d, test::digits("907315"), 400);
        EXPECT_EQ(first.guesses, second.guesses);
    }
}

}  // namespace
}  // namespace qv
