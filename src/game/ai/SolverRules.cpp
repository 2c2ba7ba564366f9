// The rule-based deductions of the solver: one rule per informative score, pruned
// against the candidate sets, optionally merged, and applied when fully determined.
#include <algorithm>

#include "game/ai/Solver.h"

namespace qv {

// Pruning must come before the last two steps, as both rely on the combinations left in each rule.
// Guess 1234 with 2 correct starts as four combinations; once earlier deductions have ruled out
// two of them, the other two must be true.
void Solver::forceConstraints(const std::vector<int>& number, int correct) {
    createConstraints(number, correct);
    updateConstraintsFromAvailable();
    if (aiDifficulty != Difficulty::Easy) MergeRules(static_cast<int>(number.size()));
    ApplyConstraints();
}

// Combinations are numbered by position, so numbers are unique within a rule, and pruning can find
// one by its number.
void Solver::createConstraints(const std::vector<int>& number, int correct) {
    Rule rule;
    rule.correctDigits = correct;
    for (int i : convertListToIndexes(number)) {
        Combination combination;
        combination.combinationNumber = i;
        combination.CombinationConstraints.push_back({number[static_cast<size_t>(i)], i});
        rule.RuleConstraints.push_back(std::move(combination));
    }
    constraints.push_back(std::move(rule));
}

// Known positions are included too, matching the correct count, which also covers them.
std::vector<int> Solver::convertListToIndexes(const std::vector<int>& number) const {
    std::vector<int> indexes(number.size());
    for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = static_cast<int>(i);
    return indexes;
}

void Solver::updateConstraintsFromAvailable() {
    const auto possible = [this](const Constraint& c) {
        if (c.index < 0 || c.index >= length()) return false;
        const auto& set = availableDigits[static_cast<size_t>(c.index)];
        return std::find(set.begin(), set.end(), c.digit) != set.end();
    };
    for (Rule& rule : constraints) {
        // The loop walks a copy because erasing from the rule's own list would invalidate its
        // iterators.
        const std::vector<Combination> snapshot = rule.RuleConstraints;
        for (const Combination& combination : snapshot) {
            const auto& cs = combination.CombinationConstraints;
            if (std::all_of(cs.begin(), cs.end(), possible)) continue;
            auto& list = rule.RuleConstraints;
            list.erase(std::find(list.begin(), list.end(), combination));
        }
    }
}

// Adds up how many correct digits the rules guarantee without counting shared combinations twice.
// At length 4, 1234 and 5678 with 2 correct each total 4, so position 0 can only be 1 or 5. With
// 1678 as the second guess, the shared 1 leaves it one new digit, the total is 3 and nothing
// changes.
void Solver::MergeRules(int len) {
    std::vector<const Rule*> uniqueRules;
    int total = 0;
    for (const Rule& c : constraints) {
        std::vector<Combination> unique;
        int sum = 0;
        for (const Rule* r : uniqueRules) sum += rulesIntersect(c, *r, unique);
        if (c.correctDigits - sum > 0) {
            total += c.correctDigits - sum;
            uniqueRules.push_back(&c);
        }
    }
    // The unique rules then account for every position: its digit is one they name.
    if (total != len) return;

    // Open sets are rebuilt from the kept rules. Those were pruned just before in
    // forceConstraints, so the digits put back were already candidates and the sets can only
    // narrow.
    for (auto& set : availableDigits)
        if (set.size() != 1) set.clear();
    for (const Rule* rule : uniqueRules)
        for (const Combination& combination : rule->RuleConstraints)
            for (const Constraint& c : combination.CombinationConstraints) {
                if (c.index < 0 || c.index >= length()) continue;
                auto& set = availableDigits[static_cast<size_t>(c.index)];
                if (std::find(set.begin(), set.end(), c.digit) == set.end()) set.push_back(c.digit);
            }
}

int Solver::rulesIntersect(const Rule& r1, const Rule& r2, std::vector<Combination>& unique) {
    int count = 0;
    for (const Combination& combination : r1.RuleConstraints) {
        if (ListContainsCombination(r2.RuleConstraints, combination) && !ListContainsCombination(unique, combination)) {
            unique.push_back(combination);
            ++count;
        }
    }
    return count;
}

bool Solver::ListContainsCombination(const std::vector<Combination>& list, const Combination& combo) {
    return std::any_of(list.begin(), list.end(), [&](const Combination& e) { return CombinationContains(e, combo); });
}

// Order does not matter here; for the single-constraint combinations of createConstraints this
// means the same digit at the same position.
bool Solver::CombinationContains(const Combination& c1, const Combination& c2) {
    const bool firstShorter = c1.CombinationConstraints.size() < c2.CombinationConstraints.size();
    const auto& shorter = firstShorter ? c1.CombinationConstraints : c2.CombinationConstraints;
    const auto& longer = firstShorter ? c2.CombinationConstraints : c1.CombinationConstraints;
    return std::all_of(shorter.begin(), shorter.end(), [&](const Constraint& c) {
        return std::find(longer.begin(), longer.end(), c) != longer.end();
    });
}

// When as many combinations remain as there are correct digits, all of them are true. Positions
// fixed here prune the other rules only when updateConstraintsFromAvailable next runs.
void Solver::ApplyConstraints() {
    for (const Rule& rule : constraints) {
        if (static_cast<int>(rule.RuleConstraints.size()) != rule.correctDigits) continue;
        for (const Combination& combination : rule.RuleConstraints)
            for (const Constraint& c : combination.CombinationConstraints) removeAllinIndexBut(c.index, c.digit);
    }
}

}  // namespace qv
