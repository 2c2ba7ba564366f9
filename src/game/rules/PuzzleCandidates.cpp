#include "game/rules/PuzzleCandidates.h"

#include <algorithm>

#include "game/rules/GameUtils.h"

namespace qv {

namespace {

constexpr int kMaxLength = 7;

// One clue line prepared for the scan: its digits, how often each digit occurs, and the counts it needs.
struct PreparedClue {
    std::array<int, kMaxLength> digits{};
    std::array<int, 10> counts{};
    std::array<int, 10> distinct{};  // digit values that occur, `distinctCount` of them
    int distinctCount = 0;
    int correct = 0;
    int matched = 0;  // correct + misplaced
};

}  // namespace

std::optional<Link> PuzzleCandidates::shownLink(const Puzzle& p) {
    if (p.links.empty()) return std::nullopt;
    const Link& k = p.links.front();
    if (k.index1 < 0 || k.index1 >= p.length || k.index2 < 0 || k.index2 >= p.length) return std::nullopt;
    return k;
}

bool PuzzleCandidates::keepsLink(std::span<const int> number, const Link& link) {
    if (link.index1 < 0 || link.index2 < 0 || static_cast<size_t>(link.index1) >= number.size() ||
        static_cast<size_t>(link.index2) >= number.size())
        return false;
    return number[link.index1] == number[link.index2] + link.difference;
}

std::array<int, 2> PuzzleCandidates::quickScore(std::span<const int> guess, std::span<const int> hidden) {
    const size_t n = std::min(guess.size(), hidden.size());
    std::array<int, 10> g{}, h{};
    int correct = 0;
    for (size_t i = 0; i < n; ++i) {
        if (guess[i] == hidden[i]) ++correct;
        if (guess[i] >= 0 && guess[i] <= 9) ++g[guess[i]];
        if (hidden[i] >= 0 && hidden[i] <= 9) ++h[hidden[i]];
    }
    int matched = 0;
    for (int d = 0; d < 10; ++d) matched += std::min(g[d], h[d]);
    return {correct, matched - correct};
}

long long PuzzleCandidates::count(const Puzzle& p, std::vector<std::vector<int>>* out, size_t keep) {
    const int len = p.length;
    if (len < 1 || len > kMaxLength) return 0;

    std::vector<PreparedClue> clues;
    for (const FeedbackLine& line : p.feedbacks) {
        auto digits = GameUtils::convertNumberStringToList(line.guess);
        if (!digits || digits->size() != static_cast<size_t>(len)) return 0;
        PreparedClue c;
        for (int i = 0; i < len; ++i) {
            c.digits[i] = (*digits)[i];
            if (c.counts[c.digits[i]]++ == 0) c.distinct[c.distinctCount++] = c.digits[i];
        }
        c.correct = line.correct;
        c.matched = line.correct + line.misplaced;
        clues.push_back(c);
    }

    const std::optional<Link> link = shownLink(p);
    // Digit values the number pad marks from the start.
    std::array<bool, 10> scouted{};
    for (int i : p.scoutedIndexes)
        if (i >= 0 && i < len && static_cast<size_t>(i) < p.hiddenNumber.size()) {
            const int d = p.hiddenNumber[i];
            if (d >= 0 && d <= 9) scouted[d] = true;
        }

    // An odometer over all numbers of `len` digits, last position fastest, with the digit counts kept
    // up to date so each clue costs a few comparisons.
    std::array<int, kMaxLength> x{};
    std::array<int, 10> counts{};
    counts[0] = len;
    long long found = 0;
    while (true) {
        bool fits = !link || x[link->index1] == x[link->index2] + link->difference;
        for (int d = 0; fits && d < 10; ++d)
            if (scouted[d] && counts[d] == 0) fits = false;
        for (size_t c = 0; fits && c < clues.size(); ++c) {
            const PreparedClue& clue = clues[c];
            int correct = 0;
            for (int i = 0; i < len; ++i) correct += x[i] == clue.digits[i];
            if (correct != clue.correct) {
                fits = false;
                break;
            }
            int matched = 0;
            for (int k = 0; k < clue.distinctCount; ++k) {
                const int d = clue.distinct[k];
                matched += std::min(clue.counts[d], counts[d]);
            }
            fits = matched == clue.matched;
        }
        if (fits) {
            ++found;
            if (out && out->size() < keep) out->emplace_back(x.begin(), x.begin() + len);
        }
        int pos = len - 1;
        while (pos >= 0 && x[pos] == 9) {
            --counts[9];
            ++counts[0];
            x[pos] = 0;
            --pos;
        }
        if (pos < 0) break;
        --counts[x[pos]];
        ++x[pos];
        ++counts[x[pos]];
    }
    return found;
}

}  // namespace qv
