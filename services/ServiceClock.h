#pragma once
#include <cstdint>
#include <functional>

namespace qv::services {

// Milliseconds since the Unix epoch. Tests pass their own clock so timestamps and tie orders are exact.
using Clock = std::function<int64_t()>;

Clock systemClock();

}  // namespace qv::services
