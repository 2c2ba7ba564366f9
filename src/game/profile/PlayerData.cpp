#include "game/profile/PlayerData.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

namespace qv {

PlayerData::PlayerData(std::optional<std::string> name_, int64_t score_, bool firstTime_,
                       std::optional<std::vector<bool>> modesFirst_, int32_t coins_,
                       std::optional<std::vector<int32_t>> abilities_,
                       std::optional<std::vector<int64_t>> completedLevels_,
                       std::optional<std::vector<int64_t>> completedPuzzles_, int64_t seed_, int32_t medals_,
                       int32_t onlineGames_)
    : seed(seed_), name(std::move(name_)), medals(medals_), onlineGames(onlineGames_), score(score_),
      firstTime(firstTime_), modesFirst(std::move(modesFirst_)), coins(coins_), abilities(std::move(abilities_)),
      completedLevels(std::move(completedLevels_)), completedPuzzles(std::move(completedPuzzles_)) {}

namespace {

using Json = nlohmann::ordered_json;

template <typename T>
Json optionalToJson(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

template <typename Int>
bool readInt(const Json& j, Int& out) {
    if (!j.is_number_integer()) return false;
    if (j.is_number_unsigned()) {
        auto u = j.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<Int>::max())) return false;
        out = static_cast<Int>(u);
        return true;
    }
    auto s = j.get<int64_t>();
    if (s < std::numeric_limits<Int>::min() || s > std::numeric_limits<Int>::max()) return false;
    out = static_cast<Int>(s);
    return true;
}

bool readBool(const Json& j, bool& out) {
    if (!j.is_boolean()) return false;
    out = j.get<bool>();
    return true;
}

// Null means absent; otherwise an array whose every element reads with `one`.
template <typename T, typename ReadOne>
bool readArray(const Json& j, std::optional<std::vector<T>>& out, ReadOne one) {
    if (j.is_null()) {
        out.reset();
        return true;
    }
    if (!j.is_array()) return false;
    std::vector<T> items;
    for (const auto& e : j) {
        T v{};
        if (!one(e, v)) return false;
        items.push_back(v);
    }
    out = std::move(items);
    return true;
}

}  // namespace

nlohmann::ordered_json toJson(const PlayerData& d) {
    Json j;
    j["seed"] = d.seed;
    j["name"] = optionalToJson(d.name);
    j["medals"] = d.medals;
    j["onlineGames"] = d.onlineGames;
    j["score"] = d.score;
    j["firstTime"] = d.firstTime;
    j["modesFirst"] = optionalToJson(d.modesFirst);
    j["coins"] = d.coins;
    j["abilities"] = optionalToJson(d.abilities);
    j["completedLevels"] = optionalToJson(d.completedLevels);
    j["completedPuzzles"] = optionalToJson(d.completedPuzzles);
    return j;
}

std::optional<PlayerData> playerDataFromJson(const nlohmann::ordered_json& j, std::string& error) {
    if (!j.is_object()) {
        error = "the record must be a JSON object";
        return std::nullopt;
    }
    PlayerData d;
    for (const auto& [key, v] : j.items()) {
        bool ok = false;
        if (key == "seed") ok = readInt(v, d.seed);
        else if (key == "medals") ok = readInt(v, d.medals);
        else if (key == "onlineGames") ok = readInt(v, d.onlineGames);
        else if (key == "score") ok = readInt(v, d.score);
        else if (key == "coins") ok = readInt(v, d.coins);
        else if (key == "firstTime") ok = readBool(v, d.firstTime);
        else if (key == "name") {
            if (v.is_null()) d.name.reset(), ok = true;
            else if (v.is_string()) d.name = v.get<std::string>(), ok = true;
        } else if (key == "modesFirst") ok = readArray(v, d.modesFirst, readBool);
        else if (key == "abilities") ok = readArray(v, d.abilities, readInt<int32_t>);
        else if (key == "completedLevels") ok = readArray(v, d.completedLevels, readInt<int64_t>);
        else if (key == "completedPuzzles") ok = readArray(v, d.completedPuzzles, readInt<int64_t>);
        else {
            error = "unknown key \"" + key + "\"";
            return std::nullopt;
        }
        if (!ok) {
            error = "key \"" + key + "\" has the wrong type or is out of range";
            return std::nullopt;
        }
    }
    return d;
}

}  // namespace qv
