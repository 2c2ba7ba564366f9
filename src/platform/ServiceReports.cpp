#include "platform/ServiceReports.h"

#include "platform/Deployment.h"
#include "platform/GameServices.h"

namespace qv {

void ServiceReports::unlockAchievement(const std::string& id) {
    if (auto* gs = GameServices::instance()) gs->unlockAchievement(Deployment::serviceId(id));
}

void ServiceReports::incrementAchievement(const std::string& id, int steps) {
    if (auto* gs = GameServices::instance()) gs->incrementAchievement(Deployment::serviceId(id), steps);
}

void ServiceReports::submitScore(const std::string& leaderboardId, int64_t score) {
    if (auto* gs = GameServices::instance()) gs->submitScore(Deployment::serviceId(leaderboardId), score);
}

}  // namespace qv
