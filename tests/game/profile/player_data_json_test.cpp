/*
 * Checks the JSON form of PlayerData in both directions: key order and nulls on output, then
 * defaults, unknown keys and type errors on input. Failures are reported through an empty result
 * and an error text.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "game/profile/PlayerData.h"

namespace qv {
namespace {

using Json = nlohmann::ordered_json;

TEST(PlayerDataJson, WritesMembersInRecordOrderWithNullForAbsent) {
    PlayerData d;
    d.completedPuzzles.reset();
    // The ordered JSON type keeps insertion order. The plain one would sort the keys, and the
    // order check below would mean nothing.
    Json j = toJson(d);
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"seed", "name", "medals", "onlineGames", "score", "firstTime",
                                              "modesFirst", "coins", "abilities", "completedLevels",
                                              "completedPuzzles"}));
    EXPECT_TRUE(j["name"].is_null());
    EXPECT_TRUE(j["completedPuzzles"].is_null());
    EXPECT_EQ(j["abilities"], Json::parse("[2,2,2,2,2]"));

    std::string error;
    // Reading back shows that null means absent, as the default for completedPuzzles is an empty
    // list.
    EXPECT_EQ(playerDataFromJson(j, error), d);
}

TEST(PlayerDataJson, MissingKeysKeepDefaults) {
    std::string error;
    auto d = playerDataFromJson(Json::parse(R"({"coins": 7, "name": "me", "completedLevels": [1, 2]})"), error);
    ASSERT_TRUE(d) << error;
    PlayerData want;
    want.coins = 7;
    want.name = "me";
    want.completedLevels = std::vector<int64_t>{1, 2};
    EXPECT_EQ(*d, want);
}

TEST(PlayerDataJson, RejectsUnknownKeysAndWrongTypes) {
    struct Case {
        const char* json;
        const char* errorMentions;
    };
    // The large numbers sit just outside their ranges: 2147483648 is one above the int32 maximum,
    // and 18446744073709551615 fits only an unsigned 64-bit integer. Values are not converted, so
    // "1", 1.5 and a 1 for a bool are refused.
    const Case cases[] = {
        {R"({"coinz": 1})", "unknown key \"coinz\""},
        {R"({"coins": "1"})", "coins"},
        {R"({"coins": 2147483648})", "coins"},
        {R"({"seed": 18446744073709551615})", "seed"},
        {R"({"medals": 1.5})", "medals"},
        {R"({"firstTime": 1})", "firstTime"},
        {R"({"modesFirst": [true, 0]})", "modesFirst"},
        {R"({"abilities": {"a": 1}})", "abilities"},
        {R"({"name": 5})", "name"},
        {R"([1, 2])", "object"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(playerDataFromJson(Json::parse(c.json), error)) << c.json;
        // Checking the text ensures that the input was refused because of the intended key.
        EXPECT_NE(error.find(c.errorMentions), std::string::npos) << c.json << " -> " << error;
    }
}

}  // namespace
}  // namespace qv
