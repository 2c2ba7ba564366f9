#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/Application.h"
#include "game/rules/LevelManager.h"
#include "game/rules/PuzzleList.h"
#include "game/rules/Stars.h"
#include "platform/ServiceIds.h"
#include "services/AvatarPainter.h"
#include "services/Database.h"
#include "services/ServiceCore.h"
#include "services/Sha256.h"
#include "services/TextRules.h"
#include "services/ServiceTestDir.h"
#include "support/StoreEngines.h"

using namespace qv::services;

namespace {

// The stores' cases, each run on both engines: SQLite (a file) and PostgreSQL (a real server, started
// for the test process; SKIPPED when its programs are missing).
struct CoreTest : ::testing::TestWithParam<qvtest::StoreEngine> {
    qvtest::ServiceTestDir dir;
    std::string where;  // the file or the database URL
    int64_t now = 1'700'000'000'000;
    std::unique_ptr<ServiceCore> core;

    void SetUp() override {
        if (GetParam() == qvtest::StoreEngine::SQLite) {
            where = dir.file("services.db");
        } else {
            std::string why;
            where = qvtest::freshPostgresDatabase(why);
            if (where.empty()) GTEST_SKIP() << "SKIPPED: " << why;
        }
        reopen();
    }
    void reopen() {
        core.reset();
        std::string error;
        ServiceCore::Options o;
        o.clock = [this] { return now++; };
        core = qvtest::openCore(GetParam(), where, error, o);
        ASSERT_TRUE(core) << error;
        ASSERT_TRUE(core->loadContent(qv::contentPath(), error)) << error;
    }
    Account make(const std::string& name) {
        auto a = core->accounts().create(name);
        EXPECT_TRUE(a.ok());
        return a.value;
    }
};

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(Sha256Test, KnownDigests) {
    EXPECT_EQ(Sha256::hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256::hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits the first padded block.
    EXPECT_EQ(Sha256::hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Sha256::hex(std::string(1000, 'a')), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

TEST(TextRulesTest, NamesAndAddresses) {
    EXPECT_EQ(TextRules::playerName("  Ada  ").value_or(""), "Ada");
    EXPECT_EQ(TextRules::playerName("Zoë Åström").value_or(""), "Zoë Åström");
    EXPECT_TRUE(TextRules::playerName(std::string(24, 'x')));
    EXPECT_TRUE(TextRules::playerName("Zoe\u0301 \u00A0Li"));  // a combining accent and a no-break space inside
    EXPECT_TRUE(TextRules::playerName("\u05D3\u05B8\u05D5\u05B4\u05D3"));  // Hebrew letters with their points
    for (const std::string& bad : std::vector<std::string>{"", "   ", std::string(25, 'x'), std::string("a\nb"), std::string("a\x01"),
                                  std::string("\xC3"), std::string("\xC0\xAF"), std::string("\xED\xA0\x80")})
        EXPECT_FALSE(TextRules::playerName(bad)) << bad;
    // Nothing visible, or text that hides or reorders what shows.
    for (const char* bad : {"\u200B\u200B", "\u3164", "\u3000\u00A0", "\u0301", "Ada\u202Eevil", "A\u200Bda", "\u2066Ada",
                            "Ada\uFEFF", "Ada\u2028", "\U000E0041da",
                            // marks alone: Hebrew points, Khmer invisible vowels, a spacing mark, an enclosing one,
                            // a variation selector
                            "\u05B0", "\u05B0\u05B4 \u05B8", "\u17B4", "\u17B4\u17B5", "\u0903", "\u20DD", "\uFE0F\U000E0100"})
        EXPECT_FALSE(TextRules::playerName(bad)) << bad;
    EXPECT_EQ(TextRules::email(" ada@example.org ").value_or(""), "ada@example.org");
    for (const std::string& bad : std::vector<std::string>{"ada", "@example.org", "ada@", "ada@example", "ada@.org", "ada@example.", "a b@c.de",
                                  "a@b@c.de", "a<b>@c.de", "ada@exa\"mple.org"})
        EXPECT_FALSE(TextRules::email(bad)) << bad;
}

TEST_P(CoreTest, AccountsGetAnIdALocalAddressAndTheirOwnPicture) {
    auto a = core->accounts().create("  Ada ");
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.value.name, "Ada");
    EXPECT_EQ(a.value.id.size(), 16u);
    EXPECT_EQ(a.value.email, a.value.id + "@local.qorvex");
    auto b = core->accounts().create("Bob", "bob@example.org");
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b.value.email, "bob@example.org");
    EXPECT_NE(a.value.id, b.value.id);

    EXPECT_EQ(core->accounts().find(b.value.id).value.name, "Bob");
    EXPECT_EQ(core->accounts().find("0000000000000000").status, Status::NotFound);
    EXPECT_EQ(core->accounts().oldest().value.id, a.value.id);

    auto pic = core->accounts().avatar(a.value.id);
    ASSERT_TRUE(pic.ok());
    EXPECT_EQ(pic.value.width, AvatarPainter::kSize);
    EXPECT_EQ(pic.value.rgba.size(), size_t(AvatarPainter::kSize) * AvatarPainter::kSize * 4);
    EXPECT_EQ(pic.value.rgba, AvatarPainter::paint(a.value.id).rgba);  // drawn from the id, the same each time
    EXPECT_NE(pic.value.rgba, core->accounts().avatar(b.value.id).value.rgba);
    EXPECT_EQ(pic.value.rgba[3], 0);  // the corner lies outside the round badge
    EXPECT_EQ(pic.value.rgba[(32 * 64 + 32) * 4 + 3], 255);

    EXPECT_EQ(core->accounts().create("").status, Status::Invalid);
    EXPECT_EQ(core->accounts().create("Eve", "not-an-address").status, Status::Invalid);
    EXPECT_NE(core->accounts().create("Eve", "   ").value.email.find("@local.qorvex"), std::string::npos);
}

TEST_P(CoreTest, SessionsAreRandomTokensStoredOnlyAsHashes) {
    const Account a = make("Ada");
    auto t1 = core->sessions().start(a.id);
    auto t2 = core->sessions().start(a.id);
    ASSERT_TRUE(t1.ok() && t2.ok());
    EXPECT_EQ(t1.value.size(), 64u);
    EXPECT_NE(t1.value, t2.value);
    EXPECT_EQ(core->sessions().account(t1.value).value.id, a.id);

    std::set<std::string> stored;
    for (Statement q = core->database().prepare("SELECT token_hash FROM sessions"); q.step() == Statement::Step::Row;)
        stored.insert(q.getText(0));
    EXPECT_EQ(stored, (std::set<std::string>{Sha256::hex(t1.value), Sha256::hex(t2.value)}));
    if (GetParam() == qvtest::StoreEngine::SQLite) {
        core.reset();  // flush everything to the files before looking in them
        const std::string files = readAll(dir.file("services.db")) + readAll(dir.file("services.db-wal"));
        EXPECT_EQ(files.find(t1.value), std::string::npos);
        EXPECT_NE(files.find(Sha256::hex(t1.value)), std::string::npos);
    }
    reopen();

    EXPECT_EQ(core->sessions().end(t1.value), Status::Ok);
    EXPECT_EQ(core->sessions().account(t1.value).status, Status::NotFound);
    EXPECT_EQ(core->sessions().end(t1.value), Status::NotFound);
    EXPECT_TRUE(core->sessions().account(t2.value).ok());
    EXPECT_EQ(core->sessions().endAll(a.id), Status::Ok);
    EXPECT_EQ(core->sessions().account(t2.value).status, Status::NotFound);
    for (const std::string& bad : std::vector<std::string>{"", "xyz", std::string(64, 'G'), std::string(64, '0') + "' OR 1=1 --"})
        EXPECT_EQ(core->sessions().account(bad).status, Status::NotFound);
    EXPECT_EQ(core->sessions().start("nobody").status, Status::NotFound);
}

TEST_P(CoreTest, StaleCommitBecomesAConflictThatTheResolverSettles) {
    const std::string acc = make("Ada").id;
    auto opened = core->saves().open(acc, "QorvexData");
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.value.original.meta.version, 0);
    EXPECT_TRUE(opened.value.original.data.empty());
    EXPECT_FALSE(opened.value.conflict());

    auto v1 = core->saves().commit(acc, "QorvexData", 0, bytes("one"));
    ASSERT_TRUE(v1.ok());
    EXPECT_EQ(v1.value.version, 1);
    auto v2 = core->saves().commit(acc, "QorvexData", 1, bytes("two"));
    ASSERT_TRUE(v2.ok());

    // A second device still on version 1 commits: kept aside, the stored copy untouched.
    auto stale = core->saves().commit(acc, "QorvexData", 1, bytes("other"));
    EXPECT_EQ(stale.status, Status::Conflict);
    auto both = core->saves().open(acc, "QorvexData");
    ASSERT_TRUE(both.ok());
    ASSERT_TRUE(both.value.conflict());
    EXPECT_EQ(both.value.original.data, bytes("two"));
    EXPECT_EQ(both.value.original.meta.version, 2);
    EXPECT_EQ(both.value.unmerged->data, bytes("other"));
    EXPECT_EQ(both.value.unmerged->meta.version, 1);  // the version it was based on
    EXPECT_NE(both.value.original.meta.copyId, both.value.unmerged->meta.copyId);

    // While the conflict waits, even an up-to-date commit cannot overwrite; it becomes the offered copy.
    EXPECT_EQ(core->saves().commit(acc, "QorvexData", 2, bytes("newest")).status, Status::Conflict);
    both = core->saves().open(acc, "QorvexData");
    EXPECT_EQ(both.value.unmerged->data, bytes("newest"));

    EXPECT_EQ(core->saves().resolve(acc, "QorvexData", 999999).status, Status::NotFound);
    auto chosen = core->saves().resolve(acc, "QorvexData", both.value.unmerged->meta.copyId);
    ASSERT_TRUE(chosen.ok());
    EXPECT_EQ(chosen.value.version, 3);
    auto after = core->saves().open(acc, "QorvexData");
    EXPECT_FALSE(after.value.conflict());
    EXPECT_EQ(after.value.original.data, bytes("newest"));
    EXPECT_EQ(after.value.original.meta.copyId, chosen.value.copyId);
    EXPECT_EQ(core->saves().resolve(acc, "QorvexData", chosen.value.copyId).status, Status::NotFound);

    // Choosing the original keeps its bytes; a handle from before the choice is stale afterwards.
    EXPECT_EQ(core->saves().commit(acc, "QorvexData", 2, bytes("late")).status, Status::Conflict);
    both = core->saves().open(acc, "QorvexData");
    ASSERT_TRUE(core->saves().resolve(acc, "QorvexData", both.value.original.meta.copyId).ok());
    after = core->saves().open(acc, "QorvexData");
    EXPECT_EQ(after.value.original.data, bytes("newest"));
    EXPECT_EQ(after.value.original.meta.version, 4);
    EXPECT_EQ(core->saves().commit(acc, "QorvexData", 3, bytes("x")).status, Status::Conflict);
}

TEST_P(CoreTest, SaveInputsOutsideTheRulesAreRefused) {
    const std::string acc = make("Ada").id;
    const std::string other = make("Bob").id;
    EXPECT_EQ(core->saves().commit(acc, "QorvexData", 0, bytes("x")).status, Status::NotFound);  // not opened yet
    ASSERT_TRUE(core->saves().open(acc, "QorvexData").ok());
    EXPECT_EQ(core->saves().commit(acc, "QorvexData", 0, Bytes(SaveStore::kMaxBytes + 1)).status, Status::TooLarge);
    EXPECT_TRUE(core->saves().commit(acc, "QorvexData", 0, Bytes(SaveStore::kMaxBytes, 7)).ok());
    EXPECT_EQ(core->saves().commit(acc, "QorvexData", 5, bytes("x")).status, Status::Invalid);
    EXPECT_EQ(core->saves().commit(acc, "QorvexData", -1, bytes("x")).status, Status::Invalid);
    EXPECT_EQ(core->saves().open(acc, "").status, Status::Invalid);
    EXPECT_EQ(core->saves().open(acc, std::string(101, 'n')).status, Status::Invalid);
    EXPECT_EQ(core->saves().open("nobody", "QorvexData").status, Status::NotFound);
    EXPECT_EQ(core->saves().resolve(acc, "QorvexData", 1).status, Status::NotFound);  // nothing to resolve
    // Each account has its own copy under the same name.
    auto theirs = core->saves().open(other, "QorvexData");
    EXPECT_TRUE(theirs.value.original.data.empty());
}

TEST_P(CoreTest, IncrementalAchievementsCapAtTheirTotal) {
    const std::string acc = make("Ada").id;
    const char* learner = qv::ServiceIds::achievement_ability_learner;
    auto r = core->achievements().increment(acc, learner, 1);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value.steps, 1);
    EXPECT_FALSE(r.value.unlocked);
    r = core->achievements().increment(acc, learner, INT_MAX);  // no wrap past the cap
    EXPECT_EQ(r.value.steps, 4);
    EXPECT_TRUE(r.value.unlocked);
    const int64_t when = r.value.unlockedMs;
    r = core->achievements().increment(acc, learner, 1);
    EXPECT_EQ(r.value.steps, 4);
    EXPECT_EQ(r.value.unlockedMs, when);

    r = core->achievements().increment(acc, qv::ServiceIds::achievement_duel_master, 17);
    EXPECT_FALSE(r.value.unlocked);
    EXPECT_TRUE(core->achievements().increment(acc, qv::ServiceIds::achievement_duel_master, 1).value.unlocked);

    struct Bad {
        const char* id;
        int steps;
        Status want;
    };
    for (const Bad& b : {Bad{learner, 0, Status::Invalid}, Bad{learner, -3, Status::Invalid},
                         Bad{qv::ServiceIds::achievement_knock_out, 1, Status::Invalid},
                         Bad{"achievement_unknown", 1, Status::NotFound}})
        EXPECT_EQ(core->achievements().increment(make("P").id, b.id, b.steps).status, b.want) << b.id << " " << b.steps;
    EXPECT_EQ(core->achievements().unlock(acc, "achievement_unknown").status, Status::NotFound);
    EXPECT_EQ(core->achievements().unlock("nobody", qv::ServiceIds::achievement_knock_out).status, Status::NotFound);
}

TEST_P(CoreTest, AchievementListShowsEachPlayersOwnState) {
    const std::string ada = make("Ada").id, bob = make("Bob").id;
    ASSERT_TRUE(core->achievements().unlock(ada, qv::ServiceIds::achievement_knock_out).ok());
    ASSERT_TRUE(core->achievements().unlock(ada, qv::ServiceIds::achievement_knock_out).ok());  // again: no change
    auto unlockedIncremental = core->achievements().unlock(ada, qv::ServiceIds::achievement_duel_master);
    EXPECT_EQ(unlockedIncremental.value.steps, 18);

    auto list = core->achievements().list(ada);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list.value.size(), 14u);
    EXPECT_EQ(list.value.front().def.id, qv::ServiceIds::achievement_quick_learner);  // the file's order
    int unlocked = 0;
    for (const auto& s : list.value) unlocked += s.unlocked;
    EXPECT_EQ(unlocked, 2);
    for (const auto& s : core->achievements().list(bob).value) EXPECT_FALSE(s.unlocked) << s.def.id;
}

TEST_P(CoreTest, MalformedDefinitionsChangeNothing) {
    for (const char* bad : {"", "[]", "{\"achievements\": 3}", "{\"achievements\": [{\"id\": \"a\"}]}",
                            "{\"achievements\": [{\"id\": \"a\", \"title\": \"A\", \"steps\": -1}]}",
                            "{\"achievements\": [{\"id\": \"a\", \"title\": \"A\"}, {\"id\": \"a\", \"title\": \"B\"}]}",
                            "{\"achievements\": [{\"id\": \"\", \"title\": \"A\"}]}"})
        EXPECT_EQ(core->achievements().loadDefinitions(bad), Status::Invalid) << bad;
    EXPECT_EQ(core->achievements().definitions().size(), 14u);
    EXPECT_EQ(core->leaderboards().loadDefinitions("{\"leaderboards\": [{\"id\": \"x\"}]}"), Status::Invalid);
    EXPECT_EQ(core->leaderboards().definitions().size(), 2u);
}

TEST_P(CoreTest, LeaderboardKeepsBestScoresAndRanksTiesTogether) {
    const char* board = qv::ServiceIds::leaderboard_leaderboard;
    const std::string ada = make("Ada").id, bob = make("Bob").id, cy = make("Cy").id, dee = make("Dee").id;
    EXPECT_TRUE(core->leaderboards().submit(ada, board, 100).value);
    EXPECT_FALSE(core->leaderboards().submit(ada, board, 50).value);  // a worse score is not kept
    EXPECT_TRUE(core->leaderboards().submit(bob, board, 300).value);
    EXPECT_TRUE(core->leaderboards().submit(cy, board, 100).value);  // ties Ada, later
    EXPECT_TRUE(core->leaderboards().submit(dee, board, 20).value);
    EXPECT_FALSE(core->leaderboards().submit(ada, board, 100).value);  // an equal score keeps Ada's earlier time

    auto top = core->leaderboards().top(board, 10);
    ASSERT_TRUE(top.ok());
    ASSERT_EQ(top.value.size(), 4u);
    const std::vector<std::pair<std::string, int64_t>> want = {{"Bob", 1}, {"Ada", 2}, {"Cy", 2}, {"Dee", 4}};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(top.value[i].playerName, want[i].first);
        EXPECT_EQ(top.value[i].rank, want[i].second);
    }
    EXPECT_EQ(top.value[1].score, 100);
    EXPECT_EQ(core->leaderboards().top(board, 2).value.size(), 2u);
    EXPECT_EQ(core->leaderboards().playerEntry(board, cy).value.rank, 2);
    EXPECT_EQ(core->leaderboards().playerEntry(board, dee).value.rank, 4);

    EXPECT_TRUE(core->leaderboards().submit(dee, board, 1000).value);
    EXPECT_EQ(core->leaderboards().playerEntry(board, dee).value.rank, 1);
    EXPECT_EQ(core->leaderboards().playerEntry(board, bob).value.rank, 2);

    // The medals board is separate; unknown boards, players and counts are refused.
    EXPECT_EQ(core->leaderboards().playerEntry(qv::ServiceIds::leaderboard_medals_leaderboard, ada).status,
              Status::NotFound);
    EXPECT_EQ(core->leaderboards().submit(ada, "no_board", 1).status, Status::NotFound);
    EXPECT_EQ(core->leaderboards().submit("nobody", board, 1).status, Status::NotFound);
    EXPECT_EQ(core->leaderboards().top("no_board", 10).status, Status::NotFound);
    EXPECT_EQ(core->leaderboards().top(board, 0).status, Status::Invalid);
}

TEST_P(CoreTest, RemoteSettingsStartWithTheDefaultTuning) {
    EXPECT_EQ(core->settings().get("normal").value, 18);
    EXPECT_EQ(core->settings().get("hard").value, 5);
    EXPECT_EQ(core->settings().get("easy").status, Status::NotFound);
    EXPECT_EQ(core->settings().get("").status, Status::Invalid);
    EXPECT_EQ(core->settings().set("hard", 9), Status::Ok);
    EXPECT_EQ(core->settings().get("hard").value, 9);
}

// Sessions live limits.sessionDays; a sign-in drops its own account's expired sessions by the index of
// account and age, and sweeps a few expired sessions of other accounts, oldest first, so that accounts
// that never sign in again leave no pile behind.
TEST_P(CoreTest, SignInsSweepExpiredSessionsOfEveryAccount) {
    const Account gone = make("Gone"), back = make("Back"), live = make("Live");
    const int64_t day = 24 * 60 * 60 * 1000;
    const int sweep = SessionStore::kSweepPerStart;
    std::vector<std::string> goneTokens;
    for (int i = 0; i < 2 * sweep + 1; ++i) goneTokens.push_back(core->sessions().start(gone.id).value);
    const std::string backOld = core->sessions().start(back.id).value;
    now += 10 * day;
    const std::string liveToken = core->sessions().start(live.id).value;
    now += 25 * day;  // Gone's and Back's sessions are 35 days old, Live's 25
    auto count = [&](const char* sql) {
        Statement q = core->database().prepare(sql);
        return q.step() == Statement::Step::Row ? q.getInt(0) : -1;
    };
    const int64_t all = 2 * sweep + 3;
    ASSERT_EQ(count("SELECT COUNT(*) FROM sessions"), all);
    for (const std::string& t : goneTokens) EXPECT_EQ(core->sessions().account(t).status, Status::NotFound);

    // Back signs in: its expired session goes, and the oldest few of Gone's.
    const std::string backNew = core->sessions().start(back.id).value;
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), all - 1 - sweep + 1);
    // Two more sign-ins leave none of Gone's, and never touch a live session.
    core->sessions().start(live.id);
    core->sessions().start(live.id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 4);
    EXPECT_TRUE(core->sessions().account(liveToken).ok());
    EXPECT_TRUE(core->sessions().account(backNew).ok());
    EXPECT_EQ(core->sessions().account(backOld).status, Status::NotFound);
    if (GetParam() == qvtest::StoreEngine::SQLite) {
        // The sign-in's own delete reads the account's expired sessions only, not all of them.
        std::string plan;
        Statement q = core->database().prepare(
            "EXPLAIN QUERY PLAN DELETE FROM sessions WHERE account = ? AND created_ms <= ?");
        while (q.step() == Statement::Step::Row) plan += q.getText(3) + "\n";
        EXPECT_NE(plan.find("sessions_by_account_age (account=? AND created_ms<?)"), std::string::npos) << plan;
    }
}

TEST_P(CoreTest, ReopenedDatabaseKeepsEverything) {
    const Account a = make("Ada");
    const std::string token = core->sessions().start(a.id).value;
    ASSERT_TRUE(core->saves().open(a.id, "QorvexData").ok());
    ASSERT_TRUE(core->saves().commit(a.id, "QorvexData", 0, bytes("kept")).ok());
    ASSERT_EQ(core->saves().commit(a.id, "QorvexData", 0, bytes("aside")).status, Status::Conflict);
    ASSERT_TRUE(core->achievements().increment(a.id, qv::ServiceIds::achievement_ability_learner, 2).ok());
    ASSERT_TRUE(core->leaderboards().submit(a.id, qv::ServiceIds::leaderboard_medals_leaderboard, 7).ok());
    ASSERT_EQ(core->settings().set("normal", 22), Status::Ok);

    reopen();  // also loads the definitions again over the existing ones
    EXPECT_EQ(core->accounts().oldest().value.name, "Ada");
    EXPECT_EQ(core->sessions().account(token).value.id, a.id);
    auto s = core->saves().open(a.id, "QorvexData");
    EXPECT_EQ(s.value.original.data, bytes("kept"));
    ASSERT_TRUE(s.value.conflict());
    EXPECT_EQ(s.value.unmerged->data, bytes("aside"));
    bool found = false;
    for (const auto& st : core->achievements().list(a.id).value)
        if (st.def.id == qv::ServiceIds::achievement_ability_learner) found = st.steps == 2;
    EXPECT_TRUE(found);
    EXPECT_EQ(core->leaderboards().playerEntry(qv::ServiceIds::leaderboard_medals_leaderboard, a.id).value.score, 7);
    EXPECT_EQ(core->settings().get("normal").value, 22);
    // Ids are never handed out twice, even across restarts.
    auto more = core->saves().commit(a.id, "QorvexData", 1, bytes("x"));
    EXPECT_GT(more.value.copyId, s.value.unmerged->meta.copyId);
}

// Ratings move only by decided refereed matches, each one rating period: a run of results against a
// table worked from Glicko-2's formulas (two new accounts, then a rematch the other way, then a draw). The
// "Ranked" board follows the ratings, down as well as up, and takes no score from a device.
TEST_P(CoreTest, RefereedResultsMoveRatingsAsGlicko2Does) {
    const Account ann = make("Ann"), bob = make("Bob");
    struct Step {
        const char* outcome;
        const std::string* winner;
        double annRating, annDeviation, bobRating, bobDeviation;
        int64_t annShownChange;
    };
    const Step steps[] = {
        {"won", &ann.id, 1662.31, 290.32, 1337.69, 290.32, 162},
        {"void", &bob.id, 1662.31, 290.32, 1337.69, 290.32, 0},     // a failed node's match: nothing
        {"running", &bob.id, 1662.31, 290.32, 1337.69, 290.32, 0},  // not decided yet: nothing
        {"won", &bob.id, 1433.06, 260.49, 1566.94, 260.49, -229},
        {"draw", nullptr, 1466.36, 228.07, 1533.64, 228.07, 33},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.outcome);
        MatchRecord m;
        m.players = {ann.id, bob.id};
        m.outcome = step.outcome;
        m.winner = step.winner ? *step.winner : "";
        const auto rated = core->ratings().rate(m);
        const bool decided = m.outcome == "won" || m.outcome == "draw";
        EXPECT_EQ(rated.ok(), decided);
        if (decided) {
            EXPECT_EQ(rated.value[0].shownChange(), step.annShownChange);
        }
        const auto a = core->ratings().of(ann.id), b = core->ratings().of(bob.id);
        ASSERT_TRUE(a.ok() && b.ok());
        EXPECT_NEAR(a.value.rating, step.annRating, 0.01);
        EXPECT_NEAR(a.value.deviation, step.annDeviation, 0.01);
        EXPECT_NEAR(b.value.rating, step.bobRating, 0.01);
        EXPECT_NEAR(b.value.deviation, step.bobDeviation, 0.01);
        EXPECT_NEAR(a.value.volatility, 0.06, 0.0001);
    }
    const auto board = core->leaderboards().top("Ranked", 10);
    ASSERT_TRUE(board.ok());
    ASSERT_EQ(board.value.size(), 2u);
    EXPECT_EQ(board.value[0].playerId, bob.id);
    EXPECT_EQ(board.value[0].score, 1534);
    EXPECT_EQ(board.value[1].score, 1466);
    EXPECT_EQ(core->leaderboards().submit(ann.id, "Ranked", 3000).status, Status::Invalid);
    EXPECT_EQ(core->ratings().of(make("Cy").id).value.rating, 1500);  // never rated: the initial rating
}

// A match made void while its referee still played it (its node was taken for dead) keeps the void: the
// referee's result is not written over it, so nobody is rated for it.
TEST_P(CoreTest, AVoidMatchIsNotFinishedOverItsVoid) {
    const Account ann = make("Ann"), bob = make("Bob");
    MatchRecord m;
    m.id = "0123456789abcdef";
    m.node = "n1-0000";
    m.players = {ann.id, bob.id};
    m.numbers = {"123", "456"};
    ASSERT_EQ(core->matches().start(m), Status::Ok);
    ASSERT_EQ(core->matches().voidRunning("n1-0000", 5).value, 1);
    m.outcome = "won";
    m.winner = ann.id;
    EXPECT_EQ(core->matches().finish(m), Status::NotFound);
    EXPECT_EQ(core->matches().find(m.id).value.outcome, "void");
}

INSTANTIATE_TEST_SUITE_P(Engines, CoreTest, ::testing::Values(qvtest::StoreEngine::SQLite, qvtest::StoreEngine::PostgreSQL),
                         [](const auto& test) { return qvtest::engineName(test.param); });

TEST(ServiceCoreFileTest, ADamagedOrForeignFileIsReportedNotUsed) {
    qvtest::ServiceTestDir dir;
    {
        std::ofstream(dir.file("garbage.db"), std::ios::binary) << std::string(8192, 'x');
    }
    std::string error;
    EXPECT_FALSE(ServiceCore::open(dir.file("garbage.db"), error));
    EXPECT_FALSE(error.empty());

    // A real database whose pages were overwritten after the header.
    {
        std::string e;
        auto core = ServiceCore::open(dir.file("broken.db"), e);
        ASSERT_TRUE(core) << e;
        for (int i = 0; i < 50; ++i) ASSERT_TRUE(core->accounts().create("P" + std::to_string(i)).ok());
    }
    {
        std::fstream f(dir.file("broken.db"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096);
        const std::string junk(8192, '\x5a');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    error.clear();
    EXPECT_FALSE(ServiceCore::open(dir.file("broken.db"), error));
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;

    // A file from a newer build is left alone rather than half-understood.
    {
        std::string e;
        ASSERT_TRUE(ServiceCore::open(dir.file("newer.db"), e));
        auto db = Database::open(dir.file("newer.db"), e);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec("INSERT INTO schema_version(version) VALUES (99)"));
    }
    error.clear();
    EXPECT_FALSE(ServiceCore::open(dir.file("newer.db"), error));
    EXPECT_NE(error.find("newer"), std::string::npos);

    EXPECT_FALSE(ServiceCore::open(dir.file("no/such/folder/x.db"), error));
}

TEST(ServiceContentTest, DefinitionsCoverEveryServiceId) {
    qvtest::ServiceTestDir dir;
    std::string error;
    auto core = ServiceCore::open(dir.file("c.db"), error);
    ASSERT_TRUE(core);
    ASSERT_TRUE(core->loadContent(qv::contentPath(), error)) << error;
    std::map<std::string, int> totals;
    for (const auto& d : core->achievements().definitions()) {
        totals[d.id] = d.totalSteps;
        EXPECT_FALSE(d.title.empty());
        EXPECT_FALSE(d.description.empty());
    }
    using qv::ServiceIds;
    for (const char* id : {ServiceIds::achievement_quick_learner, ServiceIds::achievement_knock_out,
                           ServiceIds::achievement_faster_than_time, ServiceIds::achievement_last_second,
                           ServiceIds::achievement_smart_steps, ServiceIds::achievement_last_step,
                           ServiceIds::achievement_agile_racer, ServiceIds::achievement_cut_the_way,
                           ServiceIds::achievement_lightning_speed, ServiceIds::achievement_lucky_guess,
                           ServiceIds::achievement_ultimate_racer, ServiceIds::achievement_ability_master}) {
        ASSERT_TRUE(totals.count(id)) << id;
        EXPECT_EQ(totals[id], 0) << id;
    }
    EXPECT_EQ(totals[ServiceIds::achievement_duel_master], 18);    // one step per campaign duel level
    EXPECT_EQ(totals[ServiceIds::achievement_ability_learner], 4);  // Reveal, Scout, Link, Freeze
    EXPECT_EQ(totals.size(), 14u);
    std::set<std::string> boards;
    for (const auto& b : core->leaderboards().definitions()) boards.insert(b.id);
    EXPECT_EQ(boards, (std::set<std::string>{ServiceIds::leaderboard_leaderboard,
                                             ServiceIds::leaderboard_medals_leaderboard}));
}

// The boards take what the game can award and nothing more: the total score at most every campaign level
// and every puzzle at its best possible score, the medals at most the 32-bit count the profile keeps.
TEST(ServiceContentTest, BoardBoundsAreWhatTheGameCanAward) {
    qv::levelManager().initializeLevels();
    int64_t best = 0;
    for (const auto& level : qv::levelManager().levels) best += qv::Stars::maxScore(level->numberLen, level->levelDifficulty);
    std::string error;
    auto puzzles = qv::PuzzleList::fromJson(readAll(qv::contentPath() + "/puzzles.json"), error);
    ASSERT_TRUE(puzzles) << error;
    for (const auto& p : *puzzles) best += qv::Stars::maxScore(p.length, p.difficulty);
    EXPECT_LE(best, INT32_MAX);  // the profile sums the total in 32 bits

    qvtest::ServiceTestDir dir;
    auto core = ServiceCore::open(dir.file("c.db"), error);
    ASSERT_TRUE(core);
    ASSERT_TRUE(core->loadContent(qv::contentPath(), error)) << error;
    auto score = core->leaderboards().definition(qv::ServiceIds::leaderboard_leaderboard);
    auto medals = core->leaderboards().definition(qv::ServiceIds::leaderboard_medals_leaderboard);
    ASSERT_TRUE(score.ok() && medals.ok());
    EXPECT_EQ(score.value.minScore, 0);
    EXPECT_EQ(score.value.maxScore, best);
    EXPECT_EQ(medals.value.minScore, 0);
    EXPECT_EQ(medals.value.maxScore, INT32_MAX);
}
