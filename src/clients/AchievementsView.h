#pragma once
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "services/AchievementStore.h"

namespace qv {

// The embedded service's achievements screen: every achievement with its state, incremental ones with
// their progress. Elements: "AchievementsView" (root), "Summary", rows "Achievements/<id>" with "Title",
// "Description", "Progress", "Steps", and the "CloseView" button.
class AchievementsView {
public:
    static constexpr float kW = 980, kH = 1700, kRowH = 170;

    // `note` replaces the list when not empty (no account signed in, say).
    static GameObject* show(const std::vector<services::AchievementState>& states, const std::string& note = "");
};

}  // namespace qv
