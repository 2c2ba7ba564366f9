// Cost of one computer turn in the middle of a duel, and of the worst case: a guess
// that finds every candidate combination already tried and runs the full redraw loop.
#include <benchmark/benchmark.h>

#include "game/ai/Solver.h"
#include "engine/Debug.h"
#include "engine/Random.h"

namespace {

// A solver that has played `turns` turns against a fixed hidden number of `len` digits.
qv::Solver midGame(int len, qv::Difficulty difficulty, int turns) {
    qv::Random::seed(1234);
    qv::SolverSetup setup;
    setup.numberLen = len;
    setup.aiDifficulty = difficulty;
    for (int i = 0; i < len; ++i) setup.playerNumber.push_back((3 * i + 7) % 10);
    qv::Solver s(setup);
    for (int t = 0; t < turns; ++t) s.playTurn(0);
    return s;
}

// Copy of the mid-game state plus one turn; BM_SolverCopy gives the copy's share.
void BM_SolverTurn(benchmark::State& state) {
    const int len = static_cast<int>(state.range(0));
    const auto difficulty = static_cast<qv::Difficulty>(state.range(1));
    // About half of an average game at this length.
    const qv::Solver base = midGame(len, difficulty, len == 4 ? 6 : 12);
    for (auto _ : state) {
        qv::Solver s = base;
        benchmark::DoNotOptimize(s.playTurn(0));
    }
}
BENCHMARK(BM_SolverTurn)->ArgNames({"len", "difficulty"})->Args({4, 0})->Args({4, 2})->Args({7, 0})->Args({7, 2});

void BM_SolverCopy(benchmark::State& state) {
    const int len = static_cast<int>(state.range(0));
    const qv::Solver base = midGame(len, qv::Difficulty::Hard, len == 4 ? 6 : 12);
    for (auto _ : state) {
        qv::Solver s = base;
        benchmark::DoNotOptimize(s.availableDigits.data());
    }
}
BENCHMARK(BM_SolverCopy)->ArgName("len")->Arg(4)->Arg(7);

// Every combination tried: the draw is repeated 10,001 times before the guess repeats.
void BM_SolverExhaustedGuess(benchmark::State& state) {
    const int len = static_cast<int>(state.range(0));
    qv::Solver s = midGame(len, qv::Difficulty::Easy, 30);
    for (int i = 0; i < len; ++i) s.removeAllinIndexBut(i, s.secretNumber[static_cast<size_t>(i)]);
    s.triedNumbers.push_back(s.secretNumber);
    for (auto _ : state) benchmark::DoNotOptimize(s.generateGuess());
}
BENCHMARK(BM_SolverExhaustedGuess)->ArgName("len")->Arg(4)->Arg(7)->Unit(benchmark::kMicrosecond);

}  // namespace
