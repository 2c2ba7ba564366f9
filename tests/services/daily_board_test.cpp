/*
 * Checks that a leaderboard named for a day takes scores only near the server's own date. The
 * fixture opens a store in a test folder with a clock that starts at noon on 24 December 2026,
 * loads the content, and creates players by name. The test then submits scores for days before, on
 * and after that date and reads back the rankings and refusals.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Application.h"
#include "services/ServiceCore.h"
#include "services/ServiceTestDir.h"

using namespace qv::services;

namespace {

// 2026-12-24 12:00 UTC.
constexpr int64_t kNoonMs = 1'798'113'600'000;

struct DailyBoardTest : ::testing::Test {
    qvtest::ServiceTestDir dir;
    int64_t now = kNoonMs;
    std::unique_ptr<ServiceCore> core;

    void SetUp() override {
        std::string error;
        ServiceCore::Options o;
        // Each reading moves the clock on by one millisecond, so successive calls get distinct,
        // growing times while the day stays the 24th.
        o.clock = [this] { return now++; };
        core = ServiceCore::open(dir.file("services.db"), error, o);
        ASSERT_TRUE(core) << error;
        ASSERT_TRUE(core->loadContent(qv::contentPath(), error)) << error;
    }
    std::string make(const std::string& name) { return core->accounts().create(name).value.id; }
};

}  // namespace

TEST_F(DailyBoardTest, DayBoardsComeWithTheirFirstScoreAndOnlyAroundToday) {
    const std::string ada = make("Ada"), bob = make("Bob");
    auto& boards = core->leaderboards();
    // Nobody has played yet: an empty board, not an unknown one.
    auto empty = boards.top("daily_2026-12-24", 10);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value.empty());
    EXPECT_EQ(boards.playerEntry("daily_2026-12-24", ada).status, Status::NotFound);

    EXPECT_TRUE(boards.submit(ada, "daily_2026-12-24", 500).ok());
    EXPECT_TRUE(boards.submit(bob, "daily_2026-12-24", 700).ok());
    EXPECT_TRUE(boards.submit(ada, "daily_2026-12-23", 100).ok());  // yesterday, in another time zone
    EXPECT_TRUE(boards.submit(ada, "daily_2026-12-25", 100).ok());
    auto top = boards.top("daily_2026-12-24", 10);
    ASSERT_EQ(top.value.size(), 2u);
    // Bob's 700 beats Ada's 500, so Bob is at index 0 and Ada's rank, counted from 1, is 2.
    EXPECT_EQ(top.value[0].playerName, "Bob");
    EXPECT_EQ(boards.playerEntry("daily_2026-12-24", ada).value.rank, 2);

    // Far from the server's date, or not a date at all: refused, and no board is made.
    EXPECT_EQ(boards.submit(ada, "daily_2026-12-27", 1).status, Status::Invalid);
    EXPECT_EQ(boards.submit(ada, "daily_2025-12-24", 1).status, Status::Invalid);
    // 30 February has the shape of a date but is no day, so it counts as an unknown board, whereas
    // a real date three days off is Invalid.
    EXPECT_EQ(boards.submit(ada, "daily_2026-02-30", 1).status, Status::NotFound);
    EXPECT_EQ(boards.submit(ada, "daily_tomorrow", 1).status, Status::NotFound);
    EXPECT_TRUE(boards.top("daily_2026-12-27", 10).value.empty());

    // The listed boards stay the content file's.
    EXPECT_EQ(boards.definitions().size(), 2u);
}
