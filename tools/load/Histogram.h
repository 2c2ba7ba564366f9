#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace qv::load {

// Latencies in nanoseconds, kept in log-linear buckets (128 per power of two, so a quantile is off by
// under 1 %): bounded memory however many samples a run takes.
class Histogram {
public:
    void add(int64_t ns) {
        const uint64_t v = uint64_t(std::clamp<int64_t>(ns, 0, kMaxValue));
        ++buckets_[index(v)];
        ++count_;
        max_ = std::max(max_, int64_t(v));
    }

    void merge(const Histogram& o) {
        for (size_t i = 0; i < buckets_.size(); ++i) buckets_[i] += o.buckets_[i];
        count_ += o.count_;
        max_ = std::max(max_, o.max_);
    }

    uint64_t count() const { return count_; }
    int64_t max() const { return max_; }

    // The value at quantile q (0..1): the middle of the bucket that holds it.
    int64_t quantile(double q) const {
        if (count_ == 0) return 0;
        const uint64_t rank = std::max<uint64_t>(1, uint64_t(q * double(count_) + 0.5));
        uint64_t seen = 0;
        for (size_t i = 0; i < buckets_.size(); ++i) {
            seen += buckets_[i];
            if (seen >= rank) return std::min<int64_t>(middle(i), max_);
        }
        return max_;
    }

private:
    static constexpr int kSubBits = 7;
    static constexpr uint64_t kSub = 1u << kSubBits;
    static constexpr int64_t kMaxValue = (int64_t(1) << 40) - 1;  // ~18 minutes
    static constexpr size_t kBuckets = 2 * kSub + (40 - kSubBits - 1) * kSub;

    static size_t index(uint64_t v) {
        if (v < 2 * kSub) return size_t(v);
        const int shift = std::bit_width(v) - kSubBits - 1;  // v >> shift is in [kSub, 2 kSub)
        return size_t(2 * kSub + (shift - 1) * kSub + ((v >> shift) - kSub));
    }
    static int64_t middle(size_t i) {
        if (i < 2 * kSub) return int64_t(i);
        const int shift = int((i - 2 * kSub) / kSub) + 1;
        const uint64_t mantissa = kSub + (i - 2 * kSub) % kSub;
        return int64_t((mantissa << shift) + (uint64_t(1) << (shift - 1)));
    }

    std::array<uint64_t, kBuckets> buckets_{};
    uint64_t count_ = 0;
    int64_t max_ = 0;
};

}  // namespace qv::load
