#include "game/meta/SetReward.h"

#include "engine/Debug.h"
#include "game/profile/Player.h"
#include "ui/Image.h"
#include "ui/Text.h"

namespace qv {

void SetReward::start() {
    if (iconImage && !icon.empty()) iconImage->icon = icon;
    if (amountText) amountText->setText(std::to_string(amount));
}

std::string SetReward::iconFor(const std::string& rewardName) {
    if (rewardName == "Coins") return "coin";
    if (rewardName == "Reveal") return "eye";
    if (rewardName == "Scout") return "search";
    if (rewardName == "Link") return "link";
    if (rewardName == "Freeze") return "snowflake";
    return "gift";
}

bool SetReward::grant() const {
    Player* p = Player::instance();
    if (!p) return false;
    static const char* abilities[] = {"Reveal", "Scout", "Link", "Freeze"};
    for (size_t i = 0; i < 4; ++i)
        if (rewardName == abilities[i]) {
            if (i >= p->abilities.size()) return false;
            p->abilities[i] += amount;
            return true;
        }
    if (rewardName == "Coins") {
        p->coins += amount;
        return true;
    }
    Debug::log("Reward \"" + rewardName + "\" grants nothing");
    return false;
}

}  // namespace qv
