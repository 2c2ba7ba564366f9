#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "services/AccountStore.h"

namespace qv::services {

// One achievement as the service defines it. totalSteps 0: unlocked in one go; otherwise incremental.
struct AchievementDef {
    std::string id;
    std::string title;
    std::string description;
    int totalSteps = 0;
    bool incremental() const { return totalSteps > 0; }
};

// A player's standing on one achievement.
struct AchievementState {
    AchievementDef def;
    int steps = 0;
    bool unlocked = false;
    int64_t unlockedMs = 0;
};

// Achievement definitions and each player's progress.
class AchievementStore {
public:
    static constexpr int kMaxSteps = 1000000;

    AchievementStore(Database& db, AccountStore& accounts, Clock clock)
        : db_(db), accounts_(accounts), clock_(std::move(clock)) {}

    // Adds or updates the definitions of a JSON document {"achievements": [{"id", "title", "description",
    // "steps"}]}. Invalid (and nothing changed) when any entry is malformed or an id repeats.
    Status loadDefinitions(std::string_view json);
    std::vector<AchievementDef> definitions();

    // Unlocks at once (an incremental one jumps to its total). Unlocking again changes nothing.
    Result<AchievementState> unlock(std::string_view accountId, std::string_view id);
    // Adds steps to an incremental achievement, capped at its total; reaching the total unlocks it.
    // Invalid for steps < 1 or an achievement that is not incremental.
    Result<AchievementState> increment(std::string_view accountId, std::string_view id, int steps);
    // Every achievement with the player's state, in definition order.
    Result<std::vector<AchievementState>> list(std::string_view accountId);

private:
    Result<AchievementState> state(int64_t account, std::string_view id);
    Result<AchievementState> advance(std::string_view accountId, std::string_view id, int steps, bool toTotal);
    Database& db_;
    AccountStore& accounts_;
    Clock clock_;
};

}  // namespace qv::services
