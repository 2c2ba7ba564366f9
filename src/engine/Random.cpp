#include "engine/Random.h"

namespace qv {

namespace {
std::mt19937_64& gen() {
    static std::mt19937_64 g{0x51A7C0DEull};
    return g;
}
}  // namespace

void Random::seed(uint64_t s) { gen().seed(s); }

std::mt19937_64& Random::generator() { return gen(); }

int Random::range(int min, int maxExclusive) {
    if (maxExclusive <= min) return min;
    // Rejection sampling on the raw 64-bit output keeps this identical across standard libraries.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - min);
    const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    uint64_t r;
    do { r = gen()(); } while (r >= limit);
    return static_cast<int>(static_cast<int64_t>(min) + static_cast<int64_t>(r % span));
}

float Random::value() {
    // 24 random bits give every representable step of [0, 1] with 1 included.
    const uint64_t r = gen()() >> 40;
    return static_cast<float>(r) / static_cast<float>((1u << 24) - 1);
}

float Random::range(float min, float max) { return min + (max - min) * value(); }

}  // namespace qv
