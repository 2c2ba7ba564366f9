#include "engine/Time.h"

#include <cmath>

namespace qv {

int64_t Time::toMicros(double s) { return static_cast<int64_t>(std::llround(s * 1e6)); }

void Time::advance(int64_t realUs) {
    if (realUs < 0) realUs = 0;
    unscaledDeltaUs_ = realUs;
    unscaledUs_ += realUs;
    if (timeScale_ == 1.0f) {
        deltaUs_ = realUs;
    } else {
        const double exact = static_cast<double>(realUs) * timeScale_ + scaledRemainder_;
        deltaUs_ = static_cast<int64_t>(std::floor(exact));
        scaledRemainder_ = exact - static_cast<double>(deltaUs_);
    }
    timeUs_ += deltaUs_;
    ++frameCount_;
}

void Time::reset() {
    timeUs_ = deltaUs_ = unscaledUs_ = unscaledDeltaUs_ = levelLoadUs_ = 0;
    frameCount_ = 0;
    timeScale_ = 1.0f;
    scaledRemainder_ = 0;
}

}  // namespace qv
