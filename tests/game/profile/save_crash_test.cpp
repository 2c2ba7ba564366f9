// The device file survives the game being killed at any moment of a save.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "support/ProfileFixture.h"

namespace qv::test {
namespace {

using SaveCrash = ProfileFixture;

// Each save holds a different, self-consistent state: counter, coins and level list all derive from i.
void fillState(Player& p, int64_t i) {
    p.setProgressMade(i);
    p.setCoins(static_cast<int32_t>(i * 7));
    p.setCompletedLevels(std::vector<int64_t>(static_cast<size_t>(i % 92), i));
    p.setPlayerName("saver-" + std::to_string(i));
}

TEST_F(SaveCrash, KilledWhileSavingTheFileAlwaysHoldsOneSavedState) {
    fillState(*player, 0);
    // Kills land up to about eight saves' time after the first save of a run, however quick the disk
    // (every save flushes the file and its folder) and however busy the machine.
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(player->save());
    const auto tenSavesUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> delayUs(0, std::max<int>(4000, static_cast<int>(tenSavesUs * 8 / 10)));
    int64_t last = 0;
    int killedMidRun = 0;
    constexpr int kKills = 200;
    for (int k = 0; k < kKills; ++k) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Save in a loop from just after the last state the parent saw, until killed; say so after
            // the first save, so that every kill lands among saves.
            ::close(ready[0]);
            for (int64_t i = last + 1;; ++i) {
                fillState(*player, i);
                player->save();
                if (i == last + 1) {
                    const char b = 1;
                    (void)!::write(ready[1], &b, 1);
                }
            }
        }
        ::close(ready[1]);
        char b = 0;
        ASSERT_EQ(::read(ready[0], &b, 1), 1);
        ::close(ready[0]);
        ::usleep(static_cast<useconds_t>(delayUs(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        auto saved = SaveFile::read(file());
        ASSERT_TRUE(saved) << "unreadable after kill " << k;
        const int64_t i = saved->seed;
        ASSERT_GT(i, last) << "the first save of this run is missing, or an older state came back";
        EXPECT_EQ(saved->coins, i * 7);
        ASSERT_TRUE(saved->completedLevels);
        EXPECT_EQ(saved->completedLevels->size(), static_cast<size_t>(i % 92));
        for (int64_t v : *saved->completedLevels) EXPECT_EQ(v, i);
        EXPECT_EQ(saved->name, "saver-" + std::to_string(i));
        killedMidRun += i > last + 1;
        last = i;
    }
    // Most kills came after several saves, so they hit writes in progress, not a process at rest.
    EXPECT_GT(killedMidRun, kKills / 2);
    // And the profile loads from what is there.
    player->SetupPlayer();
    EXPECT_TRUE(player->load());
    EXPECT_EQ(player->progressMade(), last);
}

}  // namespace
}  // namespace qv::test
