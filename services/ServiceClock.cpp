/*
 * Supplies the wall clock, in epoch milliseconds, that cores without their own clock use.
 */
#include "services/ServiceClock.h"

#include <chrono>

namespace qv::services {

Clock systemClock() {
    return [] {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    };
}

}  // namespace qv::services
