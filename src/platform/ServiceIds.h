#pragma once

namespace qv {

// Names of the achievements and leaderboards. The service assigns the identifiers per deployment:
// Deployment::serviceId(constant) gives the one to send (content/deployment.json, "serviceIds"); these
// texts are also the identifiers our own services core registers.
struct ServiceIds {
    static constexpr const char* achievement_quick_learner = "achievement_quick_learner";
    static constexpr const char* achievement_knock_out = "achievement_knock_out";
    static constexpr const char* achievement_duel_master = "achievement_duel_master";
    static constexpr const char* achievement_faster_than_time = "achievement_faster_than_time";
    static constexpr const char* achievement_last_second = "achievement_last_second";
    static constexpr const char* achievement_smart_steps = "achievement_smart_steps";
    static constexpr const char* achievement_last_step = "achievement_last_step";
    static constexpr const char* achievement_agile_racer = "achievement_agile_racer";
    static constexpr const char* achievement_cut_the_way = "achievement_cut_the_way";
    static constexpr const char* achievement_lightning_speed = "achievement_lightning_speed";
    static constexpr const char* achievement_lucky_guess = "achievement_lucky_guess";
    static constexpr const char* achievement_ultimate_racer = "achievement_ultimate_racer";
    static constexpr const char* achievement_ability_master = "achievement_ability_master";
    static constexpr const char* achievement_ability_learner = "achievement_ability_learner";
    static constexpr const char* leaderboard_leaderboard = "leaderboard_leaderboard";
    static constexpr const char* leaderboard_medals_leaderboard = "leaderboard_medals_leaderboard";
};

}  // namespace qv
