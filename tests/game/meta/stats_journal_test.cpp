// The statistics on disk: stats.json plus the journal of games booked since it was last written whole.
// No booked game is lost to a kill, files of every earlier kind load, and a journal in any state a crash
// can leave is read back right.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/Application.h"
#include "engine/AtomicFile.h"
#include "engine/Engine.h"
#include "game/meta/StatsStore.h"
#include "support/TempDir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

struct StatsJournal : ::testing::Test {
    qvtest::TempDir folder{"stats-journal"};
    std::string dir = folder.path(), oldDir, path, journal;

    void SetUp() override {
        Engine::reset();
        oldDir = Application::persistentDataPath();
        Application::setPersistentDataPath(dir);
        path = Statistics::pathIn(dir);
        journal = Statistics::journalPathOf(path);
    }
    void TearDown() override {
        Engine::reset();
        Application::setPersistentDataPath(oldDir);
    }
    // The store as the next start of the game finds it.
    StatsStore* restart() {
        Engine::reset();
        return StatsStore::get();
    }
    static GameRecord game(const std::string& mode, int guesses, int64_t at, const std::string& level = "LEVEL3") {
        GameRecord g;
        g.mode = mode;
        g.won = guesses > 0;
        g.guesses = guesses;
        g.seconds = 10.0 + guesses;
        g.at = at;
        g.length = 4;
        g.level = level;
        return g;
    }
    static std::string text(const std::string& file) {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void appendRaw(const std::string& file, const std::string& bytes) {
        std::ofstream out(file, std::ios::app | std::ios::binary);
        out << bytes;
    }
    size_t journalLines() const {
        const std::string t = text(journal);
        return static_cast<size_t>(std::count(t.begin(), t.end(), '\n'));
    }
    std::vector<std::string> damaged(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().string());
        return out;
    }
};

TEST_F(StatsJournal, KilledWhileBookingGamesLosesNoBookedGame) {
    // How long a game takes to book here, so that the kills land anywhere in one however quick the disk
    // and however busy the machine.
    const auto t0 = std::chrono::steady_clock::now();
    StatsStore* store = StatsStore::get();
    for (int i = 0; i < 40; ++i) store->book(game("Steps", 4, 1000 + i, "warm"));
    store->compact();
    const auto gameUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count() / 40;
    Engine::reset();
    fs::remove(path);
    fs::remove(journal);

    std::mt19937 rng(20261225);
    std::uniform_int_distribution<int> gamesFirst(1, 24);  // a full write comes after every 8th game
    std::uniform_int_distribution<int> delayUs(0, std::max<int>(500, static_cast<int>(gameUs * 3)));
    std::set<std::string> booked;  // every game a child said was booked
    size_t unconfirmed = 0;        // games on disk whose booking the kill cut short of being confirmed
    size_t bookedInAll = 0;
    int compactionsHit = 0;
    constexpr int kKills = 60;
    for (int k = 0; k < kKills; ++k) {
        // A fresh player now and then, so the history (read back after every kill) stays short.
        if (k % 15 == 0) {
            fs::remove(path);
            fs::remove(journal);
            bookedInAll += booked.size();
            booked.clear();
            unconfirmed = 0;
        }
        int acks[2];
        ASSERT_EQ(::pipe(acks), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A game that starts, books games one after the other (folding the journal in now and then,
            // as a start-up does) and says which ones were booked, until killed.
            ::close(acks[0]);
            StatsStore* s = StatsStore::get();
            for (int32_t i = 0;; ++i) {
                s->book(game("Steps", 1 + i % 9, 2000000 + k * 10000 + i, "R" + std::to_string(k) + "G" + std::to_string(i)));
                (void)!::write(acks[1], &i, sizeof i);
                if (i % 8 == 7) {
                    s->compact();
                    const int32_t mark = -1;
                    (void)!::write(acks[1], &mark, sizeof mark);
                }
            }
        }
        ::close(acks[1]);
        // Some games in, then a kill at any moment of the next ones.
        std::vector<int32_t> said;
        const int first = gamesFirst(rng);
        for (int32_t i; std::count_if(said.begin(), said.end(), [](int32_t v) { return v >= 0; }) < first;) {
            ASSERT_EQ(::read(acks[0], &i, sizeof i), static_cast<ssize_t>(sizeof i));
            said.push_back(i);
        }
        ::usleep(static_cast<useconds_t>(delayUs(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        for (int32_t i; ::read(acks[0], &i, sizeof i) == static_cast<ssize_t>(sizeof i);) said.push_back(i);
        ::close(acks[0]);
        compactionsHit += std::count(said.begin(), said.end(), -1) > 0;
        for (int32_t i : said)
            if (i >= 0) booked.insert("R" + std::to_string(k) + "G" + std::to_string(i));

        const Statistics s = Statistics::read(path);
        ASSERT_TRUE(damaged("stats.json.damaged").empty() && damaged("stats.journal.damaged").empty())
            << "a file was found damaged after kill " << k;
        std::set<std::string> onDisk;
        for (const GameRecord& g : s.games()) ASSERT_TRUE(onDisk.insert(g.level).second) << "twice: " << g.level;
        for (const std::string& b : booked) ASSERT_TRUE(onDisk.contains(b)) << b << " lost by kill " << k;
        // At most the one game being written when the kill came is there unconfirmed.
        ASSERT_LE(onDisk.size(), booked.size() + unconfirmed + 1);
        unconfirmed = onDisk.size() - booked.size();
    }
    // Kills came after several games of a run, and some after a full write.
    EXPECT_GT(bookedInAll + booked.size(), static_cast<size_t>(kKills) * 3);
    EXPECT_GT(compactionsHit, kKills / 4);
    // And the game starts from what is there with every game in it.
    EXPECT_EQ(restart()->stats().games().size(), booked.size() + unconfirmed);
}

TEST_F(StatsJournal, AStatsFileFromBeforeTheJournalLoadsAndKeepsEveryGame) {
    // stats.json as the game wrote it before it had a journal: a daily attempt still open, an ended one,
    // campaign games, a game of another device, and the owner.
    const std::string old =
        R"({"device":"0a1b2c3d4e5f6a7b","games":[)"
        R"({"assisted":false,"at":1798000000,"day":"","finished":true,"guesses":5,"id":"0a1b2c3d4e5f6a7b-1","length":4,"level":"LEVEL2","mode":"TimeTrial","seconds":41.5,"won":true},)"
        R"({"assisted":true,"at":1798000100,"day":"","finished":true,"guesses":9,"id":"0a1b2c3d4e5f6a7b-2","length":4,"level":"LEVEL2","mode":"TimeTrial","seconds":80.0,"won":false},)"
        R"({"assisted":false,"at":1798000200,"day":"","finished":true,"guesses":4,"id":"ffee-7","length":3,"level":"PVP","mode":"Online","seconds":60.25,"won":true},)"
        R"({"assisted":false,"at":1798000300,"day":"2026-12-23","finished":true,"guesses":6,"id":"0a1b2c3d4e5f6a7b-3","length":5,"level":"Daily","mode":"Daily","seconds":122.0,"won":true},)"
        R"({"assisted":false,"at":1798000400,"day":"2026-12-24","finished":false,"guesses":0,"id":"0a1b2c3d4e5f6a7b-4","length":6,"level":"Daily","mode":"Daily","seconds":0.0,"won":false}],)"
        R"("next":5,"owner":"ann@example.org","version":1})";
    ASSERT_TRUE(writeFileAtomically(path, old));
    const Statistics before = *Statistics::decode(old);
    auto figures = [](const Statistics& s) {
        nlohmann::json all = nlohmann::json::array();
        for (const ModeStats& m : s.summaries()) all.push_back(toJson(m));
        return all;
    };

    StatsStore* store = StatsStore::get();
    EXPECT_EQ(store->stats(), before);
    EXPECT_EQ(figures(store->stats()), figures(before));
    EXPECT_TRUE(damaged("stats.json.").empty());

    // The open daily attempt ends, a new game is booked; both go on the journal, not into stats.json.
    GameRecord daily = *before.find("0a1b2c3d4e5f6a7b-4");
    daily.finished = daily.won = true;
    daily.guesses = 7;
    daily.at = 1798000500;
    store->book(daily);
    const std::string id = store->book(game("Steps", 3, 1798000600));
    EXPECT_EQ(id, "0a1b2c3d4e5f6a7b-5");
    const std::string onDisk = text(path);
    EXPECT_EQ(journalLines(), 3u);

    Statistics expected = before;
    expected.book(daily);
    expected.book(game("Steps", 3, 1798000600));
    const Statistics& after = restart()->stats();
    EXPECT_EQ(after.games(), expected.games());
    EXPECT_EQ(after.owner(), "ann@example.org");
    EXPECT_EQ(figures(after), figures(expected));
    EXPECT_EQ(after.summary("Daily").played, 2);
    EXPECT_EQ(text(path), onDisk) << "a start with a short journal rewrites nothing";
    // The device goes on with its own ids.
    EXPECT_EQ(StatsStore::get()->book(game("Steps", 2, 1798000700)), "0a1b2c3d4e5f6a7b-6");
}

TEST_F(StatsJournal, WhatACrashCanLeaveIsReadBackAndBookingGoesOn) {
    struct Case {
        const char* what;
        std::function<void(StatsJournal&)> leave;  // done to the files after three games were booked
        size_t games;                              // games read back
        bool keptAside;                            // the journal copied aside as damaged
    };
    const std::vector<Case> cases = {
        {"a game cut off in the middle of its line", [](StatsJournal& t) { appendRaw(t.journal, R"({"id":"x-9","mo)"); },
         3, false},
        {"a line damaged between whole ones",
         [](StatsJournal& t) {
             std::string j = text(t.journal);
             const size_t second = j.find('\n', j.find('\n') + 1) + 1;
             j[second] = '#';
             ASSERT_TRUE(writeFileAtomically(t.journal, j));
         },
         2, true},
        {"a journal that names another stats.json: its games are taken, not dropped",
         [](StatsJournal& t) {
             std::string j = text(t.journal);
             const size_t end = j.find('\n');
             j.replace(0, end, R"({"journal":"0123456789abcdef0123456789abcdef"})");
             ASSERT_TRUE(writeFileAtomically(t.journal, j));
         },
         3, false},
        {"a crash between the two writes of a full write: stats.json holds the games its old journal names, once",
         [](StatsJournal& t) {
             const std::string old = text(t.journal);
             auto s = Statistics::read(t.path);
             ASSERT_TRUE(s.write(t.path, "0123456789abcdef0123456789abcdef"));
             ASSERT_TRUE(writeFileAtomically(t.journal, old));
         },
         3, false},
        {"no stats.json (lost or deleted): the games are rebuilt from the journal", [](StatsJournal& t) { fs::remove(t.path); },
         3, false},
        {"no journal (the crash came before the fresh one was in place)", [](StatsJournal& t) { fs::remove(t.journal); },
         0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Engine::reset();
        fs::remove_all(dir);
        fs::create_directories(dir);
        StatsStore* store = StatsStore::get();
        std::vector<std::string> ids;
        for (int i = 0; i < 3; ++i) ids.push_back(store->book(game("Duel", 3 + i, 100 + i)));
        Engine::reset();
        c.leave(*this);

        store = restart();
        ASSERT_EQ(store->stats().games().size(), c.games);
        EXPECT_EQ(damaged("stats.journal.damaged-").size(), c.keptAside ? 1u : 0u);
        EXPECT_TRUE(damaged("stats.json.damaged-").empty());
        // Whatever was left, the next game is kept and read back after the ones that were.
        const std::string next = store->book(game("Duel", 8, 200));
        const Statistics back = Statistics::read(path);
        ASSERT_EQ(back.games().size(), c.games + 1);
        EXPECT_EQ(back.games().back().id, next);
        EXPECT_EQ(back.games(), store->stats().games());
        if (c.games == 3) {
            for (const std::string& id : ids) EXPECT_TRUE(back.find(id)) << id;
        }
    }
}

TEST_F(StatsJournal, ALongJournalIsFoldedInAtStartUpOnly) {
    StatsStore* store = StatsStore::get();
    const std::string start = text(path);
    for (size_t i = 0; i < StatsStore::kCompactAfter; ++i) store->book(game("Puzzle", 2, static_cast<int64_t>(i)));
    EXPECT_EQ(text(path), start) << "booking never rewrites stats.json";
    EXPECT_EQ(journalLines(), StatsStore::kCompactAfter + 1);

    const std::vector<GameRecord> games = restart()->stats().games();
    EXPECT_EQ(games.size(), StatsStore::kCompactAfter);
    EXPECT_EQ(journalLines(), 1u) << "only the journal's first line is left";
    const auto folded = Statistics::decode(text(path));
    ASSERT_TRUE(folded);
    EXPECT_EQ(folded->games(), games);
    EXPECT_EQ(restart()->stats().games(), games);
}

TEST_F(StatsJournal, ADamagedStatsFileIsKeptAsideWithItsJournal) {
    StatsStore* store = StatsStore::get();
    store->book(game("Steps", 4, 1));
    Engine::reset();
    const std::string journalText = text(journal);
    ASSERT_TRUE(writeFileAtomically(path, std::string("{\"version\":1,\"dev")));
    EXPECT_TRUE(restart()->stats().games().empty());
    const auto asideJournal = damaged("stats.journal.damaged-");
    ASSERT_EQ(asideJournal.size(), 1u);
    EXPECT_EQ(text(asideJournal[0]), journalText);
    EXPECT_EQ(damaged("stats.json.damaged-").size(), 1u);
}

}  // namespace
}  // namespace qv
