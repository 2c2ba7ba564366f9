#pragma once
#include <cstdint>
#include <random>

namespace qv {

// The game's one random source. Seed it (--seed N) and a whole run repeats exactly.
class Random {
public:
    static void seed(uint64_t s);
    // Uniform integer in [min, maxExclusive); returns min when the range is empty.
    static int range(int min, int maxExclusive);
    // Uniform float in [min, max].
    static float range(float min, float max);
    // Uniform float in [0, 1].
    static float value();
    static std::mt19937_64& generator();
};

}  // namespace qv
