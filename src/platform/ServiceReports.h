#pragma once
#include <cstdint>
#include <string>

namespace qv {

// Reports to the game service, fire-and-forget: `id` is a ServiceIds constant, sent under this
// deployment's identifier. Without a client, or with nobody signed in, the client decides (it ignores).
// The profile, the level controller and the achievement rules all report through here.
struct ServiceReports {
    static void unlockAchievement(const std::string& id);
    static void incrementAchievement(const std::string& id, int steps);
    static void submitScore(const std::string& leaderboardId, int64_t score);
};

}  // namespace qv
