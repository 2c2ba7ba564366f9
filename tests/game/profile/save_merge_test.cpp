#include <gtest/gtest.h>

#include "game/profile/SaveMerge.h"
#include "game/profile/nrbf/PlayerDataWriter.h"

namespace qv {
namespace {

std::vector<uint8_t> copyWithCounter(int64_t seed) {
    PlayerData d;
    d.seed = seed;
    return encodePlayerData(d);
}

const std::vector<uint8_t> kGarbage = {0x00, 0x01, 0x02};

TEST(SaveMerge, HigherCounterWinsAndTiesStayOnTheDevice) {
    struct Case {
        const char* what;
        std::vector<uint8_t> local, cloud;
        bool localWins;
    };
    const std::vector<Case> cases = {
        {"equal counters", copyWithCounter(5), copyWithCounter(5), true},
        {"cloud newer", copyWithCounter(5), copyWithCounter(6), false},
        {"device newer", copyWithCounter(9), copyWithCounter(2), true},
        {"signed comparison", copyWithCounter(-1), copyWithCounter(0), false},
        {"unreadable cloud", copyWithCounter(0), kGarbage, true},
        {"empty cloud", copyWithCounter(0), {}, true},
        {"unreadable device", kGarbage, copyWithCounter(0), false},
        {"neither readable", kGarbage, kGarbage, true},
    };
    for (const auto& c : cases) EXPECT_EQ(getMostUpdatedData(c.local, c.cloud), c.localWins) << c.what;
}

TEST(SaveMerge, ConflictsPickTheNewerCopyWhicheverSideItIsOn) {
    auto seven = copyWithCounter(7), nine = copyWithCounter(9);
    using S = std::span<const uint8_t>;
    EXPECT_EQ(chooseConflictCopy(S(seven), S(nine)), ConflictChoice::Unmerged);
    EXPECT_EQ(chooseConflictCopy(S(nine), S(seven)), ConflictChoice::Original);
    EXPECT_EQ(chooseConflictCopy(S(seven), S(seven)), ConflictChoice::Original);
    EXPECT_EQ(chooseConflictCopy(std::nullopt, S(seven)), ConflictChoice::Unmerged);
    EXPECT_EQ(chooseConflictCopy(S(seven), std::nullopt), ConflictChoice::Original);
    EXPECT_EQ(chooseConflictCopy(S(kGarbage), S(kGarbage)), ConflictChoice::Original);
    EXPECT_EQ(chooseConflictCopy(S(kGarbage), S(seven)), ConflictChoice::Unmerged);
}

}  // namespace
}  // namespace qv
