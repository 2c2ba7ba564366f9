/*
 * Plays the computer's duel turns around one shared state, the candidate digits per position in
 * availableDigits. playTurn first fixes positions by reveals, then draws a guess, scores it
 * against secretNumber and narrows the sets from that score for the next turn. A score without new
 * exact hits is handled by plain elimination here; one with new hits goes to forceConstraints,
 * whose rules persist between turns. initializeHelpers must run first, since without sets playTurn
 * returns a blank guess.
 */
#include "game/ai/Solver.h"

#include <algorithm>

#include "engine/Debug.h"
#include "engine/Random.h"

namespace qv {

namespace {

void eraseDigit(std::vector<int>& set, int digit) {
    set.erase(std::remove(set.begin(), set.end(), digit), set.end());
}

bool holds(const std::vector<int>& set, int digit) {
    return std::find(set.begin(), set.end(), digit) != set.end();
}

std::string digitsText(const std::vector<int>& number) {
    std::string text;
    for (int d : number) text += std::to_string(d);
    return text;
}

}  // namespace

Solver::Solver(const SolverSetup& setup) { initializeHelpers(setup); }

// secretNumber is stored before initializedDigitsAvailable runs, because that makes one candidate
// set per digit of it.
void Solver::initializeHelpers(const SolverSetup& setup) {
    aiDifficulty = setup.aiDifficulty;
    secretNumber = setup.playerNumber;
    numberLen = setup.numberLen;
    if (numberLen != static_cast<int>(secretNumber.size()))
        Debug::log("Solver: number length " + std::to_string(numberLen) + " but the number to find has " +
                   std::to_string(secretNumber.size()) + " digits");

    if (aiDifficulty == Difficulty::Normal) remoteDifficultyVar = setup.normalAi;
    else if (aiDifficulty == Difficulty::Hard) remoteDifficultyVar = setup.hardAi;
    // playTurn takes tries modulo this value, so zero must not get through; a period of 0 or 61
    // becomes 5.
    if (remoteDifficultyVar < 1 || remoteDifficultyVar > 60) remoteDifficultyVar = defaultRevealPeriod;

    tries = 0;
    initializedDigitsAvailable();
    triedNumbers.clear();
    constraints.clear();
}

void Solver::initializedDigitsAvailable() {
    availableDigits.assign(secretNumber.size(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
}

// The candidate sets are not rebuilt, so deductions made against the earlier number stay in force.
std::array<std::string, 3> Solver::playTurn(int _supermode, const std::vector<int>& playerNumber) {
    secretNumber = playerNumber;
    return playTurn(_supermode);
}

std::array<std::string, 3> Solver::playTurn(int _supermode) {
    const int len = length();
    if (len == 0) {
        Debug::log("Solver: asked for a guess without a number to find");
        return {"", "0", "0"};
    }

    if (_supermode > 0) {
        // Past the last position there is nothing left to reveal.
        if (supermodeIndex < len) revealPosition(supermodeIndex);
        supermodeIndex = std::clamp(supermodeIndex + 1, 0, len);
    }

    if (aiDifficulty != Difficulty::Easy) {
        // Drawn on every such turn, used only on reveal turns: keeps seeded runs aligned.
        const int p = Random::range(0, len);
        // With a period of 5, tries is 5 on turn 6 and 10 on turn 11, so those turns reveal a
        // position; the first turn does not.
        if (tries != 0 && tries % remoteDifficultyVar == 0) {
            Debug::log("Solver: revealed position " + std::to_string(p) + " on turn " + std::to_string(tries + 1));
            revealPosition(p);
        }
        ++tries;
    }

    std::vector<int> guess = generateGuess();
    triedNumbers.push_back(guess);
    const std::array<int, 2> score = checkNumber(guess, numberLen);
    updateAvailableDigits(score[0], score[1], guess);
    return {digitsText(guess), std::to_string(score[0]), std::to_string(score[1])};
}

void Solver::revealPosition(int ind) {
    if (ind < 0 || ind >= static_cast<int>(secretNumber.size())) {
        Debug::log("Solver: no digit to reveal at position " + std::to_string(ind));
        return;
    }
    removeAllinIndexBut(ind, secretNumber[static_cast<size_t>(ind)]);
}

// Each hidden copy of a digit counts once. With 1123 hidden, guess 1211 first claims a 1 for
// position 0, leaving 1, 2 and 3 in the pool; the 2 and the next 1 are then misplaced and the last
// 1 finds nothing, giving {1, 2}.
std::array<int, 2> Solver::checkNumber(const std::vector<int>& number, int len) const {
    const int span = static_cast<int>(std::min(number.size(), secretNumber.size()));
    if (len > span) {
        Debug::log("Solver: scoring " + std::to_string(len) + " positions of a " + std::to_string(span) +
                   "-digit pair; only " + std::to_string(span) + " scored");
        len = span;
    }
    std::array<int, 2> result{0, 0};
    std::vector<int> pool = secretNumber;
    // removeBool: exact matches claim their hidden digit first.
    for (int i = 0; i < len; ++i) {
        if (number[static_cast<size_t>(i)] != secretNumber[static_cast<size_t>(i)]) continue;
        pool.erase(std::find(pool.begin(), pool.end(), number[static_cast<size_t>(i)]));
    }
    // checkOthers: leftmost positions take the remaining digits.
    for (int i = 0; i < len; ++i) {
        const int d = number[static_cast<size_t>(i)];
        if (d == secretNumber[static_cast<size_t>(i)]) {
            ++result[0];
        } else if (auto it = std::find(pool.begin(), pool.end(), d); it != pool.end()) {
            pool.erase(it);
            ++result[1];
        }
    }
    return result;
}

// A repeat is unavoidable once the sets allow no untried number, for instance when each holds a
// single digit; the bound ends the loop then.
std::vector<int> Solver::generateGuess() {
    std::vector<int> guess = randomizeGuess();
    for (int redraw = 0; redraw < maxRedraws && triedNumbersContains(guess); ++redraw) guess = randomizeGuess();
    return guess;
}

// Refilling comes first because an empty set has no digit to pick.
std::vector<int> Solver::randomizeGuess() {
    refillEmptySets();
    std::vector<int> guess;
    guess.reserve(availableDigits.size());
    for (const auto& set : availableDigits)
        guess.push_back(set[static_cast<size_t>(Random::range(0, static_cast<int>(set.size())))]);
    return guess;
}

bool Solver::triedNumbersContains(const std::vector<int>& number) const {
    return std::any_of(triedNumbers.begin(), triedNumbers.end(), [&](const std::vector<int>& tried) {
        return tried.size() >= number.size() && std::equal(number.begin(), number.end(), tried.begin());
    });
}

void Solver::updateAvailableDigits(int b, int k, const std::vector<int>& guess) {
    // Counted before any set shrinks, since b includes the known positions that were right. With
    // two known and b = 2, no other position was right; with b = 3 one was, and the rules have to
    // work out which.
    const int known = countAlreadyKnown();
    // Every correct digit is one of the known positions: the others are all wrong in place.
    const bool settled = b - known <= 0;
    if (settled && k > 0) removeMisplacedDigits(guess);
    else if (settled && k == 0) removeWrongDigits(guess);

    const int glen = static_cast<int>(guess.size());
    // The guess then holds all the number's digits: 1234 scored 1 and 3 leaves only 1, 2, 3 and 4
    // as candidates anywhere.
    if (b + k == glen) {
        removeAllBut(guess);
        if (k == glen) removeMisplacedDigits(guess);
    }
    if (!settled) forceConstraints(guess, b);
    refillEmptySets();
}

int Solver::countAlreadyKnown() const {
    return static_cast<int>(
        std::count_if(availableDigits.begin(), availableDigits.end(), [](const auto& s) { return s.size() == 1; }));
}

// A digit goes only from the position it was guessed at, since it may belong elsewhere: 4071
// scored 0 and 2 takes 4 from position 0 but not from the others.
void Solver::removeMisplacedDigits(const std::vector<int>& guess) {
    const size_t n = std::min(guess.size(), availableDigits.size());
    for (size_t i = 0; i < n; ++i)
        if (availableDigits[i].size() > 1) eraseDigit(availableDigits[i], guess[i]);
}

// With nothing misplaced, a digit guessed outside the known positions has no further copy in the
// number. If position 0 is known to be 3 and 3356 scores 1 and 0, then 3, 5 and 6 leave the open
// sets while position 0 keeps its 3.
void Solver::removeWrongDigits(const std::vector<int>& guess) {
    const size_t n = std::min(guess.size(), availableDigits.size());
    std::vector<int> wrong;
    for (size_t i = 0; i < n; ++i) {
        const auto& set = availableDigits[i];
        if (set.size() == 1 && set[0] == guess[i]) continue;
        wrong.push_back(guess[i]);
    }
    for (auto& set : availableDigits) {
        if (set.size() <= 1) continue;
        for (int d : wrong) eraseDigit(set, d);
    }
}

void Solver::removeAllBut(const std::vector<int>& guess) {
    for (auto& set : availableDigits)
        set.erase(std::remove_if(set.begin(), set.end(), [&](int d) { return !holds(guess, d); }), set.end());
}

void Solver::removeAllinIndexBut(int ind, int num) {
    if (ind < 0 || ind >= length() || num < 0 || num > 9) {
        Debug::log("Solver: cannot fix position " + std::to_string(ind) + " to " + std::to_string(num));
        return;
    }
    auto& set = availableDigits[static_cast<size_t>(ind)];
    // Without `num` the set would end empty (only after the player changed the number
    // under earlier deductions): it starts over from 0-9, which this then narrows to `num`.
    if (!holds(set, num))
        Debug::log("Solver: no digit left at position " + std::to_string(ind) + ", trying 0-9 again");
    set.assign(1, num);
}

// Only the emptied position loses its deductions; the others keep theirs.
void Solver::refillEmptySets() {
    for (size_t i = 0; i < availableDigits.size(); ++i) {
        if (!availableDigits[i].empty()) continue;
        Debug::log("Solver: no digit left at position " + std::to_string(i) + ", trying 0-9 again");
        availableDigits[i] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    }
}

}  // namespace qv
