// The statistics' cloud slot: read, merged by game id and written back, conflicts included.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "engine/Application.h"
#include "engine/Engine.h"
#include "fakes/RecordingGameServices.h"
#include "game/meta/StatsStore.h"
#include "support/TempDir.h"

namespace qv {
namespace {

struct StatsStoreTest : ::testing::Test {
    std::shared_ptr<RecordingGameServices> gs = std::make_shared<RecordingGameServices>();
    qvtest::TempDir folder{"stats-store"};
    std::string dir = folder.path(), oldDir;

    void SetUp() override {
        Engine::reset();
        oldDir = Application::persistentDataPath();
        Application::setPersistentDataPath(dir);
        gs->signedIn = true;
        gs->user = {"Ann", "acc-1", "ann@example.org", ""};
        GameServices::setInstance(gs);
    }
    void TearDown() override {
        Engine::reset();
        GameServices::setInstance(nullptr);
        Application::setPersistentDataPath(oldDir);
    }
    static GameRecord game(const std::string& mode, int guesses, int64_t at) {
        GameRecord g;
        g.mode = mode;
        g.won = true;
        g.guesses = guesses;
        g.at = at;
        return g;
    }
    static GameServices::Bytes bytesOf(const Statistics& s) {
        const std::string t = s.encode();
        return {t.begin(), t.end()};
    }
    void sync(StatsStore* store) {
        store->syncCloud();
        for (int i = 0; i < 10 && gs->deliver() > 0;) ++i;
    }
};

TEST_F(StatsStoreTest, ConflictingCopiesOfTwoDevicesMergeAndEveryGameCountsOnce) {
    // Two devices that shared one game, then each played more; the service holds both copies.
    Statistics shared("aa");
    const std::string common = shared.book(game("Duel", 5, 10));
    Statistics phone = shared, tablet = Statistics("bb").merged(shared);
    phone.book(game("Duel", 4, 20));
    tablet.book(game("Puzzle", 3, 21));
    tablet.book(game("Duel", 6, 22));
    gs->conflict = RecordingGameServices::Conflict{{"QorvexStats", "h1", 1}, {"QorvexStats", "h2", 2},
                                                   bytesOf(phone), bytesOf(tablet)};

    StatsStore* store = StatsStore::get();
    store->book(game("TimeTrial", 7, 30));  // this device's own game, not yet in the cloud
    sync(store);

    const Statistics& s = store->stats();
    EXPECT_EQ(s.games().size(), 5u);
    EXPECT_EQ(s.summary("Duel").played, 3);
    EXPECT_EQ(s.summary("Puzzle").played, 1);
    EXPECT_TRUE(s.find(common));
    EXPECT_TRUE(store->cloudSynced());
    // The committed copy is the union, and the device file holds the same.
    auto cloud = Statistics::decode(gs->savedGames["QorvexStats"]);
    ASSERT_TRUE(cloud);
    EXPECT_EQ(cloud->games(), s.games());
    EXPECT_EQ(Statistics::read(Statistics::pathIn(dir)).games(), s.games());
    EXPECT_EQ(cloud->owner(), "ann@example.org");

    // Syncing again changes nothing.
    sync(store);
    EXPECT_EQ(store->stats().games().size(), 5u);
}

TEST_F(StatsStoreTest, AHistoryTooLongForTheSlotSendsItsNewestGamesAndTheDeviceKeepsThemAll) {
    Statistics many("cc");
    // Games with every field filled, so that fewer of them pass the slot's size.
    constexpr int kGames = 5600;
    for (int i = 0; i < kGames; ++i) {
        GameRecord g = game(i % 2 ? "TimedCheckPoints" : "TimeTrial", 3 + i % 7, 1798000000 + i);
        g.level = "LEVEL" + std::to_string(i % 90) + " of a long name, 32 chars";
        g.level.resize(32, '.');
        g.day = "2026-12-24";
        g.seconds = 123.456789 + i;
        many.book(g);
    }
    ASSERT_GT(many.encode().size(), StatsStore::kCloudMaxBytes);
    ASSERT_TRUE(many.write(Statistics::pathIn(dir)));
    StatsStore* store = StatsStore::get();
    sync(store);
    ASSERT_TRUE(store->cloudSynced());
    const GameServices::Bytes& sent = gs->savedGames["QorvexStats"];
    EXPECT_LE(sent.size(), StatsStore::kCloudMaxBytes);
    auto cloud = Statistics::decode(sent);
    ASSERT_TRUE(cloud);
    // The newest games, cut a tenth at a time from the whole history: the first cut that fits.
    const size_t kept = cloud->games().size();
    EXPECT_EQ(cloud->games(), many.newest(kept).games());
    size_t cut = many.games().size(), before = cut;
    while (cut > kept) before = std::exchange(cut, cut * 9 / 10);
    ASSERT_EQ(cut, kept);
    EXPECT_GT(many.newest(before).encode().size(), StatsStore::kCloudMaxBytes);
    EXPECT_EQ(Statistics::read(Statistics::pathIn(dir)).games().size(), static_cast<size_t>(kGames));
}

TEST_F(StatsStoreTest, ACopyThatCouldNotBeReadIsNeverOverwritten) {
    gs->savedGames["QorvexStats"] = {'{', 'x'};
    StatsStore* store = StatsStore::get();
    store->book(game("Steps", 4, 1));
    gs->status = GameServices::Status::Failure;  // the service answers every call with a failure
    sync(store);
    EXPECT_FALSE(store->cloudSynced());
    EXPECT_TRUE(gs->callsOf("commitSavedGame").empty());
    EXPECT_EQ(gs->savedGames["QorvexStats"], (GameServices::Bytes{'{', 'x'}));
}

}  // namespace
}  // namespace qv
