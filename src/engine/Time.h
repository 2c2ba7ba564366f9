#pragma once
#include <cstdint>

namespace qv {

// The game's clocks. Kept in integer microseconds so simulated time never drifts; seconds are derived.
class Time {
public:
    static constexpr int64_t kFixedStepUs = 20000;
    static constexpr float fixedDeltaTime = 0.02f;

    static float time() { return toSeconds(timeUs_); }
    static float deltaTime() { return toSeconds(deltaUs_); }
    static float unscaledTime() { return toSeconds(unscaledUs_); }
    static float unscaledDeltaTime() { return toSeconds(unscaledDeltaUs_); }
    static float timeSinceLevelLoad() { return toSeconds(timeUs_ - levelLoadUs_); }
    static int64_t frameCount() { return frameCount_; }
    static float timeScale() { return timeScale_; }
    static void setTimeScale(float s) { timeScale_ = s < 0 ? 0 : s; }

    static int64_t timeUs() { return timeUs_; }
    static int64_t unscaledTimeUs() { return unscaledUs_; }
    static int64_t deltaTimeUs() { return deltaUs_; }
    static double toSecondsExact(int64_t us) { return static_cast<double>(us) / 1e6; }
    static float toSeconds(int64_t us) { return static_cast<float>(static_cast<double>(us) / 1e6); }
    static int64_t toMicros(double s);

    // Engine only: move the clocks forward by one frame of `realUs` microseconds.
    static void advance(int64_t realUs);
    static void markLevelLoad() { levelLoadUs_ = timeUs_; }
    static void reset();

private:
    static inline int64_t timeUs_ = 0, deltaUs_ = 0, unscaledUs_ = 0, unscaledDeltaUs_ = 0, levelLoadUs_ = 0;
    static inline int64_t frameCount_ = 0;
    static inline float timeScale_ = 1.0f;
    static inline double scaledRemainder_ = 0;  // sub-microsecond part of scaled time, carried over
};

}  // namespace qv
