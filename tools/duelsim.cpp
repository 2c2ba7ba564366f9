// Plays the computer opponent against random hidden numbers and reports how many
// turns it needs, per difficulty and number length, with the default reveal periods.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "game/ai/Solver.h"
#include "engine/Random.h"

namespace {

// `total` and `worst` cover finished games only; the others are just counted in `unfinished`.
struct Tally {
    long long total = 0;
    int worst = 0;
    int unfinished = 0;
};

// Turns until the solver scores every digit correct, or maxTurns + 1 when it gives up.
int playGame(qv::Difficulty difficulty, int len, int maxTurns) {
    qv::SolverSetup setup;
    setup.numberLen = len;
    setup.aiDifficulty = difficulty;
    // Each digit is drawn on its own, so a digit may occur more than once.
    for (int i = 0; i < len; ++i) setup.playerNumber.push_back(qv::Random::range(0, 10));
    qv::Solver solver(setup);
    // The second entry of a turn's answer is the count of correct digits as text. The winning turn
    // is counted, so a hit on the first try returns 1.
    for (int turn = 1; turn <= maxTurns; ++turn)
        if (std::stoi(solver.playTurn(0)[1]) == len) return turn;
    return maxTurns + 1;
}

const char* name(qv::Difficulty d) {
    switch (d) {
        case qv::Difficulty::Easy: return "Easy";
        case qv::Difficulty::Normal: return "Normal";
        case qv::Difficulty::Hard: return "Hard";
    }
    // Reached only for a value outside the enum; without a default case, compilers can warn when a
    // new difficulty is not handled.
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Computer opponent duel simulation"};
    int games = 1000;
    uint64_t seed = 1;
    int maxTurns = 500;
    app.add_option("-n,--games", games, "games per difficulty and length")->check(CLI::PositiveNumber);
    app.add_option("-s,--seed", seed, "random seed");
    app.add_option("--max-turns", maxTurns, "turns after which a game counts as unfinished")
        ->check(CLI::PositiveNumber);
    // On a bad option or --help this macro returns from main with CLI11's exit code.
    CLI11_PARSE(app, argc, argv);

    // Seeded once for the whole run: each cell goes on where the last one left the sequence, so
    // another number of games also changes the numbers drawn in later cells.
    qv::Random::seed(seed);
    // The reveal periods are fixed text in this line, so a change to the solver's defaults has to
    // be repeated here.
    std::printf("%d games per cell, seed %llu, reveal periods 18 (Normal) and 5 (Hard)\n\n", games,
                static_cast<unsigned long long>(seed));
    std::printf("| Difficulty | Length | Average turns | Worst turns | Unfinished |\n");
    std::printf("|---|---|---|---|---|\n");
    bool allFinished = true;
    for (auto difficulty : {qv::Difficulty::Easy, qv::Difficulty::Normal, qv::Difficulty::Hard}) {
        for (int len = 2; len <= 7; ++len) {
            Tally t;
            for (int g = 0; g < games; ++g) {
                const int turns = playGame(difficulty, len, maxTurns);
                // With a limit of 500, a game that was given up comes back as 501 and stays out of
                // the average.
                if (turns > maxTurns) {
                    ++t.unfinished;
                    continue;
                }
                t.total += turns;
                t.worst = std::max(t.worst, turns);
            }
            const int finished = games - t.unfinished;
            // Averages over finished games, for example 998 of 1000 when two were given up, and
            // prints 0.00 when none finished.
            std::printf("| %s | %d | %.2f | %d | %d |\n", name(difficulty), len,
                        finished ? static_cast<double>(t.total) / finished : 0.0, t.worst, t.unfinished);
            // One unfinished game in any cell makes the exit code 1.
            allFinished = allFinished && t.unfinished == 0;
        }
    }
    return allFinished ? 0 : 1;
}
