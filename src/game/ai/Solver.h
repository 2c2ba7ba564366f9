#pragma once
#include <array>
#include <string>
#include <vector>

#include "game/rules/LevelEnums.h"

namespace qv {

// What a solver needs from the level run that owns it.
struct SolverSetup {
    int numberLen = 4;
    // Already Easy for the robot opponent.
    Difficulty aiDifficulty = Difficulty::Easy;
    // The player's own number, the one the solver must find.
    std::vector<int> playerNumber;
    // Remote reveal periods ("normal" and "hard").
    int normalAi = 18;
    int hardAi = 5;
};

// The computer's guesser: keeps the digits still possible at each position, draws
// each guess from them at random and narrows them from the score. Every random
// number comes from qv::Random in a fixed order, so a seeded duel repeats exactly.
class Solver {
public:
    // True when the hidden number has `digit` at position `index`.
    struct Constraint {
        int digit = 0;
        int index = 0;
        bool operator==(const Constraint&) const = default;
    };

    // True when all its constraints are; equal by number.
    struct Combination {
        int combinationNumber = -1;
        std::vector<Constraint> CombinationConstraints;
        bool operator==(const Combination& o) const { return combinationNumber == o.combinationNumber; }
    };

    // Exactly `correctDigits` of its combinations are true.
    struct Rule {
        int correctDigits = 0;
        std::vector<Combination> RuleConstraints;
    };

    // Fallback when a tuned period is unusable.
    static constexpr int defaultRevealPeriod = 5;
    // Redraws of a guess that repeats an earlier one, before giving up and repeating it.
    static constexpr int maxRedraws = 10001;

    // An idle solver, as on a screen that is not a duel; playTurn does nothing useful.
    Solver() = default;
    // Start-up of a duel: difficulty, number to find, reveal period, fresh candidates.
    explicit Solver(const SolverSetup& setup);

    // One computer turn: reveals, guess, score, learning. Returns the guess text, the
    // correct count and the misplaced count, in decimal. `_supermode` > 0 first
    // reveals the next position from the left.
    std::array<std::string, 3> playTurn(int _supermode);
    // The same, after re-reading the player's number (it may change between turns).
    std::array<std::string, 3> playTurn(int _supermode, const std::vector<int>& playerNumber);

    // Count-only scoring against secretNumber over positions 0..len-1: {correct, misplaced}.
    std::array<int, 2> checkNumber(const std::vector<int>& number, int len) const;

    // Step by step; public so the game's wrapper and the tests can drive them.
    void initializeHelpers(const SolverSetup& setup);
    void initializedDigitsAvailable();
    std::vector<int> generateGuess();
    std::vector<int> randomizeGuess();
    bool triedNumbersContains(const std::vector<int>& number) const;
    void updateAvailableDigits(int b, int k, const std::vector<int>& guess);
    int countAlreadyKnown() const;
    void removeMisplacedDigits(const std::vector<int>& guess);
    void removeWrongDigits(const std::vector<int>& guess);
    void removeAllBut(const std::vector<int>& guess);
    void removeAllinIndexBut(int ind, int num);
    void forceConstraints(const std::vector<int>& number, int correct);
    void createConstraints(const std::vector<int>& number, int correct);
    std::vector<int> convertListToIndexes(const std::vector<int>& number) const;
    void updateConstraintsFromAvailable();
    void MergeRules(int len);
    static int rulesIntersect(const Rule& r1, const Rule& r2, std::vector<Combination>& unique);
    static bool ListContainsCombination(const std::vector<Combination>& list, const Combination& combo);
    static bool CombinationContains(const Combination& c1, const Combination& c2);
    void ApplyConstraints();

    // Number of positions the solver guesses at.
    int length() const { return static_cast<int>(availableDigits.size()); }

    std::vector<int> secretNumber;
    int supermodeIndex = 0;
    std::vector<std::vector<int>> availableDigits;
    std::vector<std::vector<int>> triedNumbers;
    std::vector<Rule> constraints;
    Difficulty aiDifficulty = Difficulty::Easy;
    int tries = 0;
    int remoteDifficultyVar = defaultRevealPeriod;
    // The level's numberLen, the span that checkNumber scores.
    int numberLen = 0;

private:
    void revealPosition(int ind);
    void refillEmptySets();
};

}  // namespace qv
