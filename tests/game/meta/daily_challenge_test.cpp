/*
 * Checks the daily puzzle without the engine: its number is computed from the date text alone, an
 * attempt is recorded in Statistics, and the result becomes a share text and a leaderboard score.
 * begin() stores the attempt as played and returns an id, which finish() needs to turn it into a
 * win. Since the attempt lives in the statistics, merging two devices' copies carries the refusal
 * of a second start along.
 */
#include <gtest/gtest.h>

#include <set>

#include "game/ai/GameReview.h"
#include "game/meta/DailyChallenge.h"
#include "game/meta/Statistics.h"

namespace qv {
namespace {

using namespace std::chrono;

TEST(DailyChallenge, NumberComesFromTheDateAlone) {
    // The worked example of docs/daily.md.
    EXPECT_EQ(DailyChallenge::hash("a"), 0xaf63dc4c8601ec8cull);
    // The five digits expected on the next line are the last five of this hash.
    EXPECT_EQ(DailyChallenge::hash("2026-12-24"), 1756867075810662394ull);
    EXPECT_EQ(GameReview::digitsText(DailyChallenge::numberFor("2026-12-24")), "62394");  // a Thursday: 5 digits
    EXPECT_EQ(GameReview::digitsText(DailyChallenge::numberFor("2026-12-26")), "405972");  // a Saturday: 6

    // Two runs on one date agree; every day of a year gets its own number.
    std::set<std::string> seen;
    // Covers the 365 days of 2026; the end date is excluded.
    for (sys_days d = sys_days{2026y / January / 1}; d < sys_days{2027y / January / 1}; d += days{1}) {
        const std::string day = DailyChallenge::dayText(year_month_day{d});
        const auto first = DailyChallenge::numberFor(day);
        EXPECT_EQ(first, DailyChallenge::numberFor(day));
        const unsigned wd = weekday{d}.iso_encoding();
        // ISO weekdays run from 1 for Monday to 7 for Sunday, so Monday and Tuesday get 4 digits,
        // Wednesday to Friday 5, and the weekend 6.
        EXPECT_EQ(first.size(), wd <= 2 ? 4u : wd <= 5 ? 5u : 6u) << day;
        seen.insert(GameReview::digitsText(first));
    }
    EXPECT_EQ(seen.size(), 365u);

    // An impossible date and a wrong format both give an empty number instead of some other day's
    // puzzle.
    EXPECT_TRUE(DailyChallenge::numberFor("2026-02-30").empty());
    EXPECT_TRUE(DailyChallenge::numberFor("24.12.2026").empty());
    EXPECT_EQ(DailyChallenge::utcDay(1798070400), "2026-12-24");  // midnight UTC
    EXPECT_EQ(DailyChallenge::utcDay(1798070399), "2026-12-23");
}

TEST(DailyChallenge, OneAttemptADay) {
    Statistics stats("f6");
    const std::string day = "2026-12-24";
    ASSERT_TRUE(DailyChallenge::attemptAllowed(stats, day));
    const auto id = DailyChallenge::begin(stats, day, 1798106000, false);
    ASSERT_TRUE(id);
    // Begun is used: leaving now counts as a lost game, and a second start is refused.
    EXPECT_FALSE(DailyChallenge::attemptAllowed(stats, day));
    EXPECT_FALSE(DailyChallenge::begin(stats, day, 1798106100, false));
    EXPECT_EQ(stats.summary("Daily").played, 1);
    EXPECT_EQ(stats.summary("Daily").won, 0);

    EXPECT_TRUE(DailyChallenge::finish(stats, *id, true, 5, 83.4, 1798106300, false));
    EXPECT_FALSE(DailyChallenge::finish(stats, *id, true, 3, 10, 1798106400, false));  // ended already
    EXPECT_FALSE(DailyChallenge::begin(stats, day, 1798106500, false));
    const ModeStats s = stats.summary("Daily");
    EXPECT_EQ(s.played, 1);
    EXPECT_EQ(s.won, 1);
    EXPECT_EQ(s.lastGuesses, 5);

    // The refusal holds on another device once the copies merge.
    Statistics other = Statistics("a7").merged(stats);
    EXPECT_FALSE(DailyChallenge::attemptAllowed(other, day));
    EXPECT_TRUE(DailyChallenge::begin(other, "2026-12-25", 1798156000, false));
}

TEST(DailyChallenge, ShareTextAndBoardScore) {
    // The first value of a pair gives the full circles, the second the half ones, and empty
    // circles fill up to the length. {1, 2} with length 4 becomes one full, two half and one
    // empty.
    const std::array<int, 2> lines[] = {{0, 1}, {1, 2}, {0, 0}, {2, 2}, {4, 0}};
    EXPECT_EQ(DailyChallenge::shareText("2026-12-24", lines, 4),
              "Qorvex Daily 2026-12-24 \u00B7 5 guesses\n"
              "\u25D0\u25CB\u25CB\u25CB\n"
              "\u25CF\u25D0\u25D0\u25CB\n"
              "\u25CB\u25CB\u25CB\u25CB\n"
              "\u25CF\u25CF\u25D0\u25D0\n"
              "\u25CF\u25CF\u25CF\u25CF");
    const std::array<int, 2> one[] = {{5, 0}};
    EXPECT_EQ(DailyChallenge::shareText("2026-12-25", one, 5).substr(0, 34), "Qorvex Daily 2026-12-25 \u00B7 1 guess");

    // The boards rank the higher score first: fewer guesses always win, then the shorter time.
    EXPECT_GT(DailyChallenge::leaderboardScore(4, 500.0), DailyChallenge::leaderboardScore(5, 10.0));
    EXPECT_GT(DailyChallenge::leaderboardScore(5, 10.0), DailyChallenge::leaderboardScore(5, 10.5));
    // Even an absurdly long time must not spill over into the part of the score that ranks the
    // guesses.
    EXPECT_GT(DailyChallenge::leaderboardScore(5, 1e9), DailyChallenge::leaderboardScore(6, 0));
    EXPECT_GT(DailyChallenge::leaderboardScore(99, 1e9), 0);
    // The score can be split back into guesses and time, keeping at least the tenths of a second.
    const auto [g, t] = DailyChallenge::fromLeaderboardScore(DailyChallenge::leaderboardScore(5, 83.4));
    EXPECT_EQ(g, 5);
    EXPECT_DOUBLE_EQ(t, 83.4);
    EXPECT_EQ(DailyChallenge::leaderboardId("2026-12-24"), "daily_2026-12-24");
}

}  // namespace
}  // namespace qv
