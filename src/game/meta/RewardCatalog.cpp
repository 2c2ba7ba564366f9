#include "game/meta/RewardCatalog.h"

#include <nlohmann/json.hpp>

#include "engine/Application.h"
#include "engine/AtomicFile.h"
#include "engine/Debug.h"

namespace qv {

namespace {
constexpr size_t kMaxItems = 64;
constexpr int kMaxAmount = 1000;
}  // namespace

bool RewardCatalog::knownReward(const std::string& name) {
    return name == "Reveal" || name == "Scout" || name == "Link" || name == "Freeze" || name == "Coins";
}

RewardCatalog RewardCatalog::parse(const std::string& source, std::vector<std::string>& errors) {
    RewardCatalog c;
    auto j = nlohmann::json::parse(source, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("dailyRewards") || !j["dailyRewards"].is_array()) {
        errors.push_back("rewards: \"dailyRewards\" must be a list");
        return c;
    }
    int i = 0;
    for (const auto& e : j["dailyRewards"]) {
        const std::string where = "rewards: item " + std::to_string(i++);
        if (c.dailyRewards.size() >= kMaxItems) {
            errors.push_back(where + ": more than 64 items");
            break;
        }
        if (!e.is_object() || !e.contains("reward") || !e["reward"].is_string() ||
            !knownReward(e["reward"].get<std::string>())) {
            errors.push_back(where + ": \"reward\" must be Reveal, Scout, Link, Freeze or Coins");
            continue;
        }
        if (!e.contains("amount") || !e["amount"].is_number_integer() || e["amount"].get<int64_t>() < 1 ||
            e["amount"].get<int64_t>() > kMaxAmount) {
            errors.push_back(where + ": \"amount\" must be a whole number from 1 to 1000");
            continue;
        }
        c.dailyRewards.push_back({e["reward"].get<std::string>(), e["amount"].get<int>()});
    }
    return c;
}

RewardCatalog RewardCatalog::loadFile(const std::string& path, std::vector<std::string>& errors) {
    auto bytes = readWholeFile(path, 64 * 1024);
    if (!bytes) {
        errors.push_back("rewards: can't read " + path);
        return {};
    }
    return parse(std::string(bytes->begin(), bytes->end()), errors);
}

const RewardCatalog& RewardCatalog::get() {
    static const RewardCatalog c = [] {
        std::vector<std::string> errors;
        RewardCatalog loaded = loadFile(contentPath("rewards.json"), errors);
        for (const auto& e : errors) Debug::logWarning(e);
        if (loaded.dailyRewards.empty()) loaded.dailyRewards = {{"Coins", 10}, {"Reveal", 1}, {"Scout", 1}, {"Coins", 25}};
        return loaded;
    }();
    return c;
}

}  // namespace qv
