#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "engine/AtomicFile.h"
#include "game/meta/Statistics.h"
#include "support/TempDir.h"

namespace qv {
namespace {

GameRecord game(const std::string& mode, bool won, int guesses, double seconds, int64_t at) {
    GameRecord g;
    g.mode = mode;
    g.won = won;
    g.guesses = guesses;
    g.seconds = seconds;
    g.at = at;
    g.length = 4;
    return g;
}

TEST(Statistics, FiguresOfAModeFollowItsGamesInPlayOrder) {
    Statistics s("aa");
    // Booked out of order: the figures follow the time each game ended.
    s.book(game("TimeTrial", true, 5, 61.5, 100));
    s.book(game("TimeTrial", true, 4, 40.0, 200));
    s.book(game("TimeTrial", false, 9, 120.0, 300));
    s.book(game("TimeTrial", true, 6, 75.0, 400));
    s.book(game("TimeTrial", true, 4, 52.0, 500));
    s.book(game("TimeTrial", true, 3, 80.0, 50));
    s.book(game("Puzzle", false, 2, 10.0, 600));
    GameRecord assisted = game("TimeTrial", true, 7, 30.0, 450);
    assisted.assisted = true;
    s.book(assisted);

    const ModeStats t = s.summary("TimeTrial");
    EXPECT_EQ(t.played, 7);
    EXPECT_EQ(t.won, 6);
    EXPECT_EQ(t.winPercent, 86);
    EXPECT_EQ(t.bestStreak, 3);     // 50, 100, 200 and then 400, 450, 500
    EXPECT_EQ(t.currentStreak, 3);
    EXPECT_DOUBLE_EQ(t.averageGuesses, (5 + 4 + 6 + 4 + 3 + 7) / 6.0);
    ASSERT_TRUE(t.bestTime);
    EXPECT_DOUBLE_EQ(*t.bestTime, 30.0);
    EXPECT_EQ(t.distribution, (std::map<int, int>{{3, 1}, {4, 2}, {5, 1}, {6, 1}, {7, 1}}));
    EXPECT_EQ(t.lastGuesses, 4);
    EXPECT_EQ(t.assisted, 1);

    const ModeStats p = s.summary("Puzzle");
    EXPECT_EQ(p.played, 1);
    EXPECT_EQ(p.won, 0);
    EXPECT_EQ(p.currentStreak, 0);
    EXPECT_EQ(p.lastGuesses, 0);  // a lost last game highlights nothing
    EXPECT_FALSE(p.bestTime);

    const ModeStats none = s.summary("Online");
    EXPECT_EQ(none.played, 0);
    EXPECT_EQ(none.winPercent, 0);
    EXPECT_EQ(s.summaries().size(), Statistics::modes().size());
    EXPECT_TRUE(s.book(game("Chess", true, 1, 1, 1)).empty());
}

TEST(Statistics, TwoDevicesInConflictCountEveryGameOnce) {
    // Both devices start from the same cloud copy, then play apart.
    Statistics phone("a1");
    phone.book(game("Duel", true, 6, 90, 10));
    phone.book(game("Duel", false, 8, 200, 20));
    Statistics tablet = *Statistics::decode(phone.encode());
    tablet = Statistics("b2").merged(tablet);
    phone.book(game("Duel", true, 5, 70, 30));
    tablet.book(game("Duel", true, 4, 60, 31));
    tablet.book(game("Steps", true, 7, 100, 32));

    const Statistics onPhone = phone.merged(tablet);
    const Statistics onTablet = tablet.merged(phone);
    EXPECT_EQ(onPhone.games().size(), 5u);
    EXPECT_EQ(onPhone.games(), onTablet.games());
    EXPECT_EQ(onPhone.summary("Duel").played, 4);
    EXPECT_EQ(onPhone.summary("Duel").currentStreak, 2);
    // Merging again, or with an older copy, adds nothing.
    EXPECT_EQ(onPhone.merged(onTablet).games(), onPhone.games());
    EXPECT_EQ(onPhone.merged(tablet).games(), onPhone.games());
    EXPECT_EQ(onPhone.device(), "a1");

    // The ended copy of a daily attempt wins over the copy that only saw it begin.
    Statistics early("a1");
    GameRecord open = game("Daily", false, 0, 0, 40);
    open.finished = false;
    open.day = "2026-12-24";
    const std::string id = early.book(open);
    Statistics late = early;
    GameRecord ended = *late.find(id);
    ended.finished = true;
    ended.won = true;
    ended.guesses = 5;
    late.book(ended);
    for (const Statistics& m : {early.merged(late), late.merged(early)}) {
        ASSERT_EQ(m.games().size(), 1u);
        EXPECT_TRUE(m.games()[0].won);
    }
}

TEST(Statistics, NewIdsNeverRepeatOnesTheCloudCopyRemembers) {
    Statistics before("c3");
    for (int i = 0; i < 3; ++i) before.book(game("Puzzle", true, 3, 20, i));
    // The device lost its file but the cloud kept the games: fresh ids follow on.
    Statistics fresh = Statistics("c3").merged(before);
    const std::string id = fresh.book(game("Puzzle", true, 3, 20, 9));
    EXPECT_EQ(fresh.games().size(), 4u);
    EXPECT_EQ(id, "c3-4");
}

class StatisticsFile : public ::testing::Test {
protected:
    std::vector<std::string> damagedFiles() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().rfind("stats.json.damaged-", 0) == 0) out.push_back(e.path().string());
        return out;
    }
    qvtest::TempDir folder{"stats"};
    std::filesystem::path dir = folder.path();
    std::string path = Statistics::pathIn(dir.string());
};

TEST_F(StatisticsFile, WrittenAndReadBack) {
    Statistics s("d4");
    GameRecord g = game("Daily", true, 5, 61.25, 1798070400);
    g.day = "2026-12-24";
    g.level = "Daily";
    g.assisted = true;
    s.book(g);
    ASSERT_TRUE(s.write(path));
    const Statistics back = Statistics::read(path);
    EXPECT_EQ(back, s);
    EXPECT_TRUE(damagedFiles().empty());
    // A missing file is a fresh start, not damage.
    std::filesystem::remove(path);
    EXPECT_TRUE(Statistics::read(path).games().empty());
    EXPECT_TRUE(damagedFiles().empty());
}

TEST_F(StatisticsFile, DamagedFileIsKeptAsideAndTheGameStartsAfresh) {
    const std::string good = [] {
        Statistics s("e5");
        s.book(game("Steps", true, 4, 30, 1));
        return s.encode();
    }();
    const std::vector<std::string> damaged = {
        "{\"version\":1,\"device\":\"e5\",\"next\":2,\"games\":[{\"id\"",  // cut short
        "not json at all",
        "[]",
        // A game with an impossible field spoils the record as a whole.
        "{\"version\":1,\"device\":\"e5\",\"next\":2,\"games\":[{\"id\":\"e5-1\",\"mode\":\"Steps\",\"won\":true,"
        "\"guesses\":-3,\"seconds\":1,\"at\":1}]}",
        "{\"version\":1,\"device\":\"e5\",\"next\":2,\"games\":[{\"id\":\"e5-1\",\"mode\":\"Bowling\",\"won\":true,"
        "\"guesses\":3,\"seconds\":1,\"at\":1}]}",
        "{\"version\":2,\"device\":\"e5\",\"next\":2,\"games\":[]}",
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        for (const auto& f : damagedFiles()) std::filesystem::remove(f);
        ASSERT_TRUE(writeFileAtomically(path, text));
        EXPECT_FALSE(Statistics::decode(text));
        const Statistics s = Statistics::read(path);
        EXPECT_TRUE(s.games().empty());
        const auto aside = damagedFiles();
        ASSERT_EQ(aside.size(), 1u);
        std::ifstream in(aside[0]);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_TRUE(Statistics::decode(good));
}

}  // namespace
}  // namespace qv
