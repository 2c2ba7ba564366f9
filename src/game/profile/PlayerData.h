#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qv {

// The save record: what the device file and the cloud copy hold, one encoded PlayerData each.
// Members are in stream order. The reference-typed members may be absent (null) in a stored
// record; the profile decides what absence means when it loads one.
struct PlayerData {
    int64_t seed = 0;                  // the profile's save counter (progressMade)
    std::optional<std::string> name;   // the owning account; absent before anyone named it
    int32_t medals = 0;
    int32_t onlineGames = 0;
    int64_t score = 0;
    bool firstTime = true;
    std::optional<std::vector<bool>> modesFirst = std::vector<bool>(4, false);
    int32_t coins = 100;
    std::optional<std::vector<int32_t>> abilities = std::vector<int32_t>(5, 2);
    std::optional<std::vector<int64_t>> completedLevels = std::vector<int64_t>{};
    std::optional<std::vector<int64_t>> completedPuzzles = std::vector<int64_t>{};

    PlayerData() = default;
    // The record's one constructor, in the order the profile passes its fields.
    PlayerData(std::optional<std::string> name, int64_t score, bool firstTime,
               std::optional<std::vector<bool>> modesFirst, int32_t coins,
               std::optional<std::vector<int32_t>> abilities, std::optional<std::vector<int64_t>> completedLevels,
               std::optional<std::vector<int64_t>> completedPuzzles, int64_t seed, int32_t medals,
               int32_t onlineGames);

    bool operator==(const PlayerData&) const = default;
};

// The record as a JSON object keyed by member name; absent members are null.
nlohmann::ordered_json toJson(const PlayerData& data);
// Reads a JSON object of the same shape. Missing keys keep their defaults; an unknown key, a wrong
// type or an out-of-range number gives no record and says why in `error`.
std::optional<PlayerData> playerDataFromJson(const nlohmann::ordered_json& json, std::string& error);

}  // namespace qv
