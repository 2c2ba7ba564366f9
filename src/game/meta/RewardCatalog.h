#pragma once
#include <string>
#include <vector>

namespace qv {

// The items of the daily reward draw, from content/rewards.json.
struct RewardCatalog {
    struct Item {
        std::string rewardName;  // "Reveal", "Scout", "Link", "Freeze" or "Coins"
        int amount = 1;
    };
    std::vector<Item> dailyRewards;

    // Reads a list; entries with problems are left out and described in `errors`.
    static RewardCatalog parse(const std::string& text, std::vector<std::string>& errors);
    static RewardCatalog loadFile(const std::string& path, std::vector<std::string>& errors);
    // content/rewards.json, read once (problems logged); a small built-in list when it gives no items.
    static const RewardCatalog& get();
    static bool knownReward(const std::string& name);
};

}  // namespace qv
