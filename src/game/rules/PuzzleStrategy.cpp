#include "game/rules/PuzzleStrategy.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <unordered_map>

#include "game/rules/PuzzleCandidates.h"

namespace qv {

namespace {

constexpr int kFullPoolDigits = 4;
constexpr int kSampleSize = 6000;
constexpr int kSampleStride = 7919;  // prime, so the sample spreads over all numbers

using Mask = uint64_t;

std::vector<int> digitsOf(long long value, int length) {
    std::vector<int> d(static_cast<size_t>(length));
    for (int i = length - 1; i >= 0; --i) {
        d[i] = static_cast<int>(value % 10);
        value /= 10;
    }
    return d;
}

class Planner {
public:
    Planner(const std::vector<std::vector<int>>& candidates, int length, const std::optional<Link>& link)
        : n_(candidates.size()) {
        std::vector<std::vector<int>> pool = candidates;
        long long total = 1;
        for (int i = 0; i < length; ++i) total *= 10;
        auto add = [&](long long v) {
            auto d = digitsOf(v, length);
            if (link && !PuzzleCandidates::keepsLink(d, *link)) return;
            if (std::find(candidates.begin(), candidates.end(), d) != candidates.end()) return;
            pool.push_back(std::move(d));
        };
        if (length <= kFullPoolDigits) {
            for (long long v = 0; v < total; ++v) add(v);
        } else {
            for (long long i = 0; i < kSampleSize; ++i) add((i * kSampleStride) % total);
        }
        // Feedback class of every pool guess against every candidate: correct * 8 + matched.
        classes_.resize(pool.size() * n_);
        for (size_t g = 0; g < pool.size(); ++g)
            for (size_t j = 0; j < n_; ++j) {
                auto r = PuzzleCandidates::quickScore(pool[g], candidates[j]);
                classes_[g * n_ + j] = static_cast<uint8_t>(r[0] * 8 + r[0] + r[1]);
            }
        guesses_ = pool.size();
    }

    int solve(Mask set) {
        const int size = std::popcount(set);
        if (size <= 1) return size;
        if (auto it = memo_.find(set); it != memo_.end()) return it->second;
        const int result = static_cast<size_t>(size) <= PuzzleStrategy::kExactLimit ? exact(set) : greedy(set);
        memo_[set] = result;
        return result;
    }

private:
    // Splits `set` by the counts guess `g` would get; the bucket of a hit (g itself) is left out.
    int split(size_t g, Mask set, std::array<Mask, 64>& buckets) const {
        int used = 0;
        std::array<uint8_t, 64> order{};
        std::array<bool, 64> seen{};
        for (size_t j = 0; j < n_; ++j) {
            if (!(set >> j & 1)) continue;
            if (g == j) continue;  // candidates come first in the pool, so guess g < n_ is candidate g
            const uint8_t c = classes_[g * n_ + j];
            if (!seen[c]) {
                seen[c] = true;
                buckets[c] = 0;
                order[used++] = c;
            }
            buckets[c] |= Mask{1} << j;
        }
        // Compact the buckets to the front.
        std::array<Mask, 64> packed{};
        for (int k = 0; k < used; ++k) packed[k] = buckets[order[k]];
        buckets = packed;
        return used;
    }

    bool isMember(size_t g, Mask set) const { return g < n_ && (set >> g & 1); }

    int exact(Mask set) {
        const int size = std::popcount(set);
        int best = size;  // guessing the candidates one by one always works
        std::array<Mask, 64> buckets{};
        for (size_t g = 0; g < guesses_ && best > 2; ++g) {
            const int used = split(g, set, buckets);
            const bool member = isMember(g, set);
            if (used == 1 && !member && buckets[0] == set) continue;  // learns nothing
            int worst = 1;
            for (int k = 0; k < used && worst < best; ++k) worst = std::max(worst, 1 + solve(buckets[k]));
            best = std::min(best, worst);
        }
        return best;
    }

    int greedy(Mask set) {
        // The guess whose largest remaining bucket is smallest; candidates win ties, as they may hit.
        size_t choice = 0;
        int choiceLargest = 65;
        bool choiceMember = false;
        std::array<Mask, 64> buckets{};
        for (size_t g = 0; g < guesses_; ++g) {
            const int used = split(g, set, buckets);
            int largest = 0;
            for (int k = 0; k < used; ++k) largest = std::max(largest, std::popcount(buckets[k]));
            const bool member = isMember(g, set);
            if (largest < choiceLargest || (largest == choiceLargest && member && !choiceMember)) {
                choice = g;
                choiceLargest = largest;
                choiceMember = member;
            }
        }
        const int used = split(choice, set, buckets);
        int worst = 1;
        for (int k = 0; k < used; ++k) worst = std::max(worst, 1 + solve(buckets[k]));
        return std::min(worst, std::popcount(set));
    }

    size_t n_;
    size_t guesses_ = 0;
    std::vector<uint8_t> classes_;
    std::unordered_map<Mask, int> memo_;
};

}  // namespace

int PuzzleStrategy::worstCaseTries(const std::vector<std::vector<int>>& candidates, int length,
                                   const std::optional<Link>& link) {
    if (candidates.empty()) return 0;
    if (candidates.size() > kMaxCandidates || length < 1 || length > 7) return -1;
    for (const auto& c : candidates)
        if (c.size() != static_cast<size_t>(length)) return -1;
    Planner planner(candidates, length, link);
    const Mask all = candidates.size() == 64 ? ~Mask{0} : (Mask{1} << candidates.size()) - 1;
    return planner.solve(all);
}

}  // namespace qv
