/*
 * Helpers that let the solver tests write numbers as strings, build a solver for a hidden number,
 * and push a guess through scoring and deduction without playing a turn.
 */
#pragma once
#include <string>
#include <vector>

#include "game/ai/Solver.h"

namespace qv::test {

// "0475" -> {0, 4, 7, 5}
inline std::vector<int> digits(const std::string& text) {
    std::vector<int> out;
    for (char c : text) out.push_back(c - '0');
    return out;
}

inline Solver makeSolver(const std::string& hidden, Difficulty difficulty, int normalAi = 18, int hardAi = 5) {
    SolverSetup setup;
    setup.numberLen = static_cast<int>(hidden.size());
    setup.aiDifficulty = difficulty;
    setup.playerNumber = digits(hidden);
    setup.normalAi = normalAi;
    setup.hardAi = hardAi;
    return Solver(setup);
}

// Scores `guess` as the game would and lets the solver learn from it.
inline void feed(Solver& s, const std::string& guess) {
    const auto g = digits(guess);
    // The score is {correct, misplaced}. Scoring reads the hidden number, so a test names only the
    // guess and cannot feed a score that contradicts it.
    const auto score = s.checkNumber(g, s.numberLen);
    s.triedNumbers.push_back(g);
    s.updateAvailableDigits(score[0], score[1], g);
}

inline const std::vector<int> allDigits{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

}  // namespace qv::test
