#pragma once
#include <cstdint>

namespace qv {

// The clocks of one engine, in integer microseconds so simulated time never drifts. The engine owns
// one and moves it on each frame; the game reads it through Time.
struct Clock {
    int64_t timeUs = 0, deltaUs = 0, unscaledUs = 0, unscaledDeltaUs = 0, levelLoadUs = 0;
    int64_t frameCount = 0;
    float timeScale = 1.0f;
    double scaledRemainder = 0;  // sub-microsecond part of scaled time, carried over

    // Moves the clocks forward by one frame of `realUs` microseconds.
    void advance(int64_t realUs);
};

// The engine's clocks as the game reads them; seconds are derived.
class Time {
public:
    static constexpr int64_t kFixedStepUs = 20000;
    static constexpr float fixedDeltaTime = 0.02f;

    static float time() { return toSeconds(clock().timeUs); }
    static float deltaTime() { return toSeconds(clock().deltaUs); }
    static float unscaledTime() { return toSeconds(clock().unscaledUs); }
    static float unscaledDeltaTime() { return toSeconds(clock().unscaledDeltaUs); }
    static float timeSinceLevelLoad() { return toSeconds(clock().timeUs - clock().levelLoadUs); }
    static int64_t frameCount() { return clock().frameCount; }
    static float timeScale() { return clock().timeScale; }
    static void setTimeScale(float s) { clock().timeScale = s < 0 ? 0 : s; }

    static int64_t timeUs() { return clock().timeUs; }
    static int64_t unscaledTimeUs() { return clock().unscaledUs; }
    static int64_t deltaTimeUs() { return clock().deltaUs; }
    static double toSecondsExact(int64_t us) { return static_cast<double>(us) / 1e6; }
    static float toSeconds(int64_t us) { return static_cast<float>(static_cast<double>(us) / 1e6); }
    static int64_t toMicros(double s);

    // Engine only: a scene has been loaded.
    static void markLevelLoad() { clock().levelLoadUs = clock().timeUs; }

private:
    // The engine's clock (Engine.cpp).
    static Clock& clock();
};

}  // namespace qv
