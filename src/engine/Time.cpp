#include "engine/Time.h"

#include <cmath>

namespace qv {

int64_t Time::toMicros(double s) { return static_cast<int64_t>(std::llround(s * 1e6)); }

void Clock::advance(int64_t realUs) {
    if (realUs < 0) realUs = 0;
    unscaledDeltaUs = realUs;
    unscaledUs += realUs;
    if (timeScale == 1.0f) {
        deltaUs = realUs;
    } else {
        const double exact = static_cast<double>(realUs) * timeScale + scaledRemainder;
        deltaUs = static_cast<int64_t>(std::floor(exact));
        scaledRemainder = exact - static_cast<double>(deltaUs);
    }
    timeUs += deltaUs;
    ++frameCount;
}

}  // namespace qv
