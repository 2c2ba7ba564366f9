#pragma once
#include "engine/GameObject.h"
#include "ui/NotificationCenter.h"

namespace qv {

// The "DailyRewards" notification's card: the reward draw's slot with its items.
void buildDailyRewardsContent(GameObject* card, const NotificationRequest& req);
// The "RateUS Popup" notification's card: "RATE US" as its main action.
void buildRatePromptContent(GameObject* card, const NotificationRequest& req);
// One item of the draw: its icon, amount and name, with its SetReward.
GameObject* buildRewardItem(GameObject* parent, const std::string& rewardName, int amount);

}  // namespace qv
