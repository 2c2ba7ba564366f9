#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "support/ProfileFixture.h"

namespace qv::test {
namespace {

using PlayerSave = ProfileFixture;

struct CoinCase {
    const char* what;
    std::function<bool(Player&)> change;  // false where the change was refused
    bool done;
    int coins;      // after, from 100
    bool saved;     // the change asked for the save itself
};

TEST_F(PlayerSave, CoinChangesAskForTheSaveUnlessTheirCallerBatchesIt) {
    const CoinCase table[] = {
        {"a reward", [](Player& p) { p.addCoins(25); return true; }, true, 125, true},
        {"a win booked with its score", [](Player& p) { p.addCoins(10, Player::Save::Later); return true; }, true, 110, false},
        {"a purchase", [](Player& p) { return p.spendCoins(40); }, true, 60, true},
        {"one of a run of purchases", [](Player& p) { return p.spendCoins(100, Player::Save::Later); }, true, 0, false},
        {"more than the profile holds", [](Player& p) { return p.spendCoins(101); }, false, 100, false},
        {"a negative price", [](Player& p) { return p.spendCoins(-5); }, false, 100, false},
    };
    for (const CoinCase& c : table) {
        SCOPED_TRACE(c.what);
        player->SetupPlayer();
        std::filesystem::remove(file());
        const int64_t counter = player->progressMade();
        EXPECT_EQ(c.change(*player), c.done);
        EXPECT_EQ(player->coins(), c.coins);
        EXPECT_EQ(player->progressMade(), counter + (c.saved ? 1 : 0));
        // Nobody is signed in, so a save writes the device file at once.
        const auto saved = fileRecord();
        EXPECT_EQ(saved.has_value(), c.saved);
        if (saved) {
            EXPECT_EQ(saved->coins, c.coins);
        }
    }
}

TEST_F(PlayerSave, ProfileChangesAskForTheSaveUnlessTheirCallerBatchesItAndRefuseWhatIsNotThere) {
    // From a fresh profile (two units of each of five abilities) with LEVEL0 completed, best 1.
    using Edit = std::function<void(PlayerData&)>;
    struct Case {
        const char* what;
        std::function<bool(Player&)> change;
        bool done;
        bool saved;
        Edit want;  // what the change makes of the record; none: the record is unchanged
    };
    const Case table[] = {
        {"a duel won", [](Player& p) { p.addMedal(); return true; }, true, true, [](PlayerData& d) { d.medals = 1; }},
        {"a duel played", [](Player& p) { p.addOnlineGame(); return true; }, true, true, [](PlayerData& d) { d.onlineGames = 1; }},
        {"a duel won, booked with its coins", [](Player& p) { p.addMedal(Player::Save::Later); return true; }, true, false,
         [](PlayerData& d) { d.medals = 1; }},
        {"units bought", [](Player& p) { return p.addAbilityUnits(3, 5); }, true, true, [](PlayerData& d) { (*d.abilities)[3] = 7; }},
        {"units of no ability", [](Player& p) { return p.addAbilityUnits(5, 5); }, false, false, {}},
        {"an ability used", [](Player& p) { return p.useAbility(1); }, true, true, [](PlayerData& d) { (*d.abilities)[1] = 1; }},
        {"an ability with none left", [](Player& p) { p.setAbilities({0, 2, 2, 2, 2}); return p.useAbility(0); }, false, false,
         [](PlayerData& d) { (*d.abilities)[0] = 0; }},
        {"a best score", [](Player& p) { return p.setLevelBest(0, 7000); }, true, true,
         [](PlayerData& d) { (*d.completedLevels)[0] = 7000; }},
        {"a best score of a level not yet completed", [](Player& p) { return p.setLevelBest(1, 7000); }, false, false, {}},
        {"a best score of a puzzle not yet completed", [](Player& p) { return p.setPuzzleBest(1, 7000); }, false, false, {}},
        {"the first run over", [](Player& p) { p.firstRunDone(); return true; }, true, true, [](PlayerData& d) { d.firstTime = false; }},
        {"a mode's first run seen", [](Player& p) { return p.modeSeen(3); }, true, true,
         [](PlayerData& d) { (*d.modesFirst)[3] = true; }},
        {"a mode's first run, booked with the run", [](Player& p) { return p.modeSeen(0, Player::Save::Later); }, true, false,
         [](PlayerData& d) { (*d.modesFirst)[0] = true; }},
        {"no such mode", [](Player& p) { return p.modeSeen(4); }, false, false, {}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        player->SetupPlayer();
        player->setModesFirst(std::vector<bool>(4, false));
        player->levelCompleted(0);
        std::filesystem::remove(file());
        PlayerData want = player->toData();
        if (c.want) c.want(want);
        const int64_t counter = player->progressMade();
        EXPECT_EQ(c.change(*player), c.done);
        PlayerData got = player->toData();
        got.seed = want.seed;  // the save counter, checked on its own
        EXPECT_EQ(got, want);
        EXPECT_EQ(player->progressMade(), counter + (c.saved ? 1 : 0));
        EXPECT_EQ(fileRecord().has_value(), c.saved);
    }
}

TEST_F(PlayerSave, StoredAbilityStocksAreWidenedToFive) {
    struct Case {
        const char* what;
        std::optional<std::vector<int32_t>> stored;
        std::vector<int32_t> loaded;
    };
    const Case cases[] = {
        {"absent", std::nullopt, {2, 2, 2, 2, 2}},
        {"empty", std::vector<int32_t>{}, {2, 2, 2, 2, 2}},
        {"one", std::vector<int32_t>{9}, {9, 2, 2, 2, 2}},
        {"three", std::vector<int32_t>{9, 8, 7}, {9, 8, 7, 2, 2}},
        {"four (before Stall)", std::vector<int32_t>{9, 8, 7, 6}, {9, 8, 7, 6, 2}},
        {"six", std::vector<int32_t>{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerData d = record(3, 250);
        d.abilities = c.stored;
        d.completedPuzzles = std::nullopt;  // a record from before puzzles
        // From the device file...
        ASSERT_TRUE(SaveFile::write(file(), d));
        player->SetupPlayer();
        ASSERT_TRUE(player->load());
        EXPECT_EQ(player->abilities(), c.loaded);
        EXPECT_EQ(player->coins(), 250);
        EXPECT_TRUE(player->completedPuzzles().empty());
        // ...and from a cloud copy.
        player->SetupPlayer();
        ASSERT_TRUE(player->SetPlayerData(bytes(d)));
        EXPECT_EQ(player->abilities(), c.loaded);
        EXPECT_EQ(player->progressMade(), 3);
    }
}

TEST_F(PlayerSave, UnreadableCopiesLeaveTheProfileAsItWas) {
    player->setCoins(333);
    player->setCompletedLevels({5000, 6000});
    // No file, then a file of garbage, then a cloud copy of garbage.
    Player::LoadNote note;
    EXPECT_FALSE(player->load(&note));
    EXPECT_FALSE(note.damaged);
    { std::ofstream(file(), std::ios::binary) << "not a save record at all"; }
    EXPECT_FALSE(player->load(&note));
    // The damaged file is set aside, so the next save can't replace the only copy of it.
    EXPECT_TRUE(note.damaged);
    EXPECT_FALSE(std::filesystem::exists(file()));
    ASSERT_EQ(SaveFile::damagedCopies(file()).size(), 1u);
    EXPECT_TRUE(player->save());
    EXPECT_EQ(SaveFile::damagedCopies(file()).size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(SaveFile::damagedCopies(file())[0]), 24u);
    const GameServices::Bytes junk = {0, 1, 0, 0, 0, 0xff, 0xff};
    EXPECT_FALSE(player->SetPlayerData(junk));
    EXPECT_FALSE(Player::byteToPlayerData(junk));
    EXPECT_EQ(player->coins(), 333);
    EXPECT_EQ(player->completedLevels(), (std::vector<int64_t>{5000, 6000}));
}

TEST_F(PlayerSave, SnapshotRoundTripsAndTheNewerCopyWins) {
    player->setProgressMade(41);
    player->setCoins(1234);
    player->setMedals(3);
    player->setCompletedLevels({1, 9000, 4000});
    player->setCompletedPuzzles({2500});
    player->setAbilities({0, 1, 2, 3, 4});
    const auto snap = player->getPlayerData();
    auto back = Player::byteToPlayerData(snap);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, player->toData());

    ASSERT_TRUE(player->save());
    player->SetupPlayer();
    ASSERT_TRUE(player->load());
    EXPECT_EQ(player->getPlayerData(), snap);

    EXPECT_TRUE(Player::getMostUpdatedData(bytes(record(5, 0)), bytes(record(5, 0))));
    EXPECT_FALSE(Player::getMostUpdatedData(bytes(record(5, 0)), bytes(record(6, 0))));
    EXPECT_TRUE(Player::getMostUpdatedData(bytes(record(5, 0)), GameServices::Bytes{7, 7}));
    EXPECT_FALSE(Player::getMostUpdatedData(GameServices::Bytes{7, 7}, bytes(record(1, 0))));
}

}  // namespace
}  // namespace qv::test
