// Databases that a released build wrote keep opening: a store made by an earlier build (its dump in
// tests/data/stores, written by the generator at the end of this file with that build) is read by this
// build as that build read it, and once this build has migrated it, it has the tables, columns, indexes
// and constraints of a database this build makes (so a new migration needs no new fixture).
// A store one schema version newer than this build's (the next build's, in a rolling upgrade or after a
// rollback) opens and serves; one two versions newer is refused, saying why.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/Application.h"
#include "services/Database.h"
#include "services/DailyStore.h"
#include "services/Schema.h"
#include "services/ServiceTestDir.h"
#include "services/cluster/Postgres.h"
#include "support/StoreEngines.h"

using namespace qv::services;
using nlohmann::json;
using qvtest::StoreEngine;

namespace {

constexpr int64_t kNow = 1798070400000;  // 2026-12-24 00:00 UTC, the stores' clock in the fixture and here
constexpr const char* kDay = "2026-12-24";
constexpr const char* kBoard = "leaderboard_medals_leaderboard";
const RateLimit kSignUps{5, 1};

std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
std::string fixtureFile(StoreEngine e) {
    return std::string(QORVEX_TEST_DATA) + (e == StoreEngine::SQLite ? "/stores/sqlite.dump" : "/stores/postgres.dump");
}
std::string engineKey(StoreEngine e) { return e == StoreEngine::SQLite ? "sqlite" : "postgres"; }
ServiceCore::Options fixedClock() {
    ServiceCore::Options o;
    o.clock = [] { return kNow; };
    return o;
}
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Everything the stores read back of the fixture's rows, as JSON: what an earlier build read is kept
// with the fixture, and this build must read the same.
json view(ServiceCore& core, const json& made) {
    const std::string ada = made["ada"], bob = made["bob"];
    json v;
    for (const std::string& id : {ada, bob}) {
        auto a = core.accounts().find(id);
        v["accounts"].push_back({int(a.status), a.value.name, a.value.email, a.value.createdMs});
    }
    int64_t expires = 0;
    auto session = core.sessions().account(made["token"].get<std::string>(), &expires);
    v["session"] = {int(session.status), session.value.id, expires};
    v["deviceKey"] = int(core.deviceKeys().check(ada, made["key"].get<std::string>()));
    auto save = core.saves().open(ada, "slot");
    v["save"] = {int(save.status), text(save.value.original.data), save.value.original.meta.version,
                 save.value.original.meta.copyId, save.value.original.meta.modifiedMs};
    if (save.value.unmerged) v["unmerged"] = {text(save.value.unmerged->data), save.value.unmerged->meta.version};
    for (const auto& s : core.achievements().list(ada).value) v["achievements"].push_back({s.def.id, s.steps, s.unlocked, s.unlockedMs});
    for (const std::string& board : {std::string(kBoard), std::string("Ranked"), "daily_" + std::string(kDay)})
        for (const auto& e : core.leaderboards().top(board, 10).value) v["boards"][board].push_back({e.playerId, e.playerName, e.score, e.rank});
    for (const char* key : {"normal", "hard", "fixture"}) v["settings"].push_back(core.settings().get(key).value);
    DailyStore daily(core.database(), core.accounts(), core.leaderboards(), core.options().clock);
    for (const std::string& id : {ada, bob}) {
        auto d = daily.find(id, kDay);
        json lines = json::array();
        for (const auto& l : d.value.lines) lines.push_back({l.guess, l.correct, l.misplaced});
        v["daily"].push_back({int(d.status), lines, d.value.startedMs, d.value.endedMs, d.value.won});
    }
    auto m = core.matches().find(made["match"].get<std::string>());
    v["match"] = {int(m.status), m.value.players, m.value.numbers, m.value.startedMs, m.value.endedMs, m.value.outcome,
                  m.value.winner, m.value.reason, m.value.guesses};
    v["matchesOfAda"] = core.matches().ofPlayer(ada, 10).value.size();
    for (const std::string& id : {ada, bob}) {
        auto r = core.ratings().of(id).value;
        v["ratings"].push_back({r.rating, r.deviation, r.volatility});
    }
    v["bucket"] = core.buckets().has("signup:198.51.100.7", kSignUps).value;
    return v;
}

// The shape of the database: every table's columns and every index, in the engine's own words.
std::vector<std::string> shape(StoreEngine e, Database& db) {
    std::vector<std::string> rows;
    const char* sql = e == StoreEngine::SQLite
                          ? "SELECT type || ' ' || name || ' ' || tbl_name || ' ' || COALESCE(sql, '') FROM sqlite_master "
                            "ORDER BY type, name"
                          : "SELECT table_name || '.' || column_name || ' ' || ordinal_position || ' ' || data_type || ' ' || "
                            "is_nullable || ' ' || COALESCE(column_default, '') FROM information_schema.columns "
                            "WHERE table_schema = 'public' "
                            "UNION ALL SELECT indexdef FROM pg_indexes WHERE schemaname = 'public' "
                            "UNION ALL SELECT conrelid::regclass || ' ' || conname || ' ' || pg_get_constraintdef(oid) "
                            "FROM pg_constraint WHERE connamespace = 'public'::regnamespace ORDER BY 1";
    Statement q = db.prepare(sql);
    while (q.step() == Statement::Step::Row) rows.push_back(q.getText(0));
    return rows;
}

struct StoredSchema : ::testing::TestWithParam<StoreEngine> {
    qvtest::ServiceTestDir dir;
    // A fresh, empty database of the engine: a file name, or a URL.
    std::string fresh() {
        static int n = 0;
        if (GetParam() == StoreEngine::SQLite) return dir.file("store" + std::to_string(n++) + ".db");
        std::string why;
        std::string url = qvtest::freshPostgresDatabase(why);
        if (url.empty()) ADD_FAILURE() << why;
        return url;
    }
    std::unique_ptr<Database> connect(const std::string& where) {
        std::string error;
        auto db = GetParam() == StoreEngine::SQLite ? Database::open(where, error) : postgres::connect(where, error);
        EXPECT_TRUE(db) << error;
        return db;
    }
    // The earlier build's dump, loaded as it is into a fresh database (but for psql's own commands,
    // which are no SQL).
    std::string stored() {
        const std::string where = fresh();
        auto db = connect(where);
        if (!db) return where;
        std::istringstream dump(slurp(fixtureFile(GetParam())));
        std::string sql;
        for (std::string line; std::getline(dump, line);)
            if (line.empty() || line[0] != '\\') sql += line + "\n";
        EXPECT_TRUE(db->exec(sql.c_str())) << db->lastError();
        return where;
    }
    std::unique_ptr<ServiceCore> open(const std::string& where, std::string& error) {
        auto core = qvtest::openCore(GetParam(), where, error, fixedClock());
        if (core && !core->loadContent(qv::contentPath(), error)) return nullptr;
        return core;
    }
};

TEST_P(StoredSchema, AStoreOfAnEarlierBuildReadsAsItDidAndANewOneHasItsShape) {
    const json made = json::parse(slurp(std::string(QORVEX_TEST_DATA) + "/stores/made.json"))[engineKey(GetParam())];
    const std::string old = stored();
    std::string error;
    auto core = open(old, error);
    ASSERT_TRUE(core) << error;
    EXPECT_EQ(view(*core, made), made["view"]);
    // It takes new rows after the stored ones (its counters go on where they were).
    const auto cy = core->accounts().create("Cy");
    ASSERT_TRUE(cy.ok());
    ASSERT_EQ(core->saves().open(cy.value.id, "slot").status, Status::Ok);
    EXPECT_EQ(core->saves().commit(cy.value.id, "slot", 0, Bytes{1, 2}).status, Status::Ok);
    core.reset();

    // The stored database as this build migrated it has the shape of one this build makes.
    const std::string mine = fresh();
    ASSERT_TRUE(open(mine, error)) << error;
    auto before = connect(old), now = connect(mine);
    ASSERT_TRUE(before && now);
    EXPECT_EQ(shape(GetParam(), *now), shape(GetParam(), *before));
}

// The next build's schema (its migration only adds: a column and a table this build does not know) is
// one this build's storage, writer and readers, opens and serves as it is; one two versions ahead is
// refused with the reason. Cases in order on one database.
TEST_P(StoredSchema, AStoreOneVersionNewerOpensAndServesAndTwoNewerIsRefused) {
    const auto dialect = GetParam() == StoreEngine::SQLite ? Schema::Dialect::SQLite : Schema::Dialect::PostgreSQL;
    const int latest = Schema::latestVersion(dialect);
    const std::string where = fresh();
    std::string error;
    ASSERT_TRUE(open(where, error)) << error;
    auto db = connect(where);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("ALTER TABLE accounts ADD COLUMN next_build_note TEXT; "
                         "CREATE TABLE next_build_table(id BIGINT PRIMARY KEY)"))
        << db->lastError();
    struct Case {
        int ahead;
        bool opens;
    } cases[] = {{1, true}, {2, false}};
    for (const auto& c : cases) {
        const int version = latest + c.ahead;
        SCOPED_TRACE("schema " + std::to_string(version));
        ASSERT_TRUE(db->exec(("INSERT INTO schema_version(version) VALUES (" + std::to_string(version) + ")").c_str()))
            << db->lastError();
        auto storage = qvtest::openStorage(GetParam(), where, error, fixedClock());
        if (!c.opens) {
            EXPECT_FALSE(storage);
            EXPECT_NE(error.find("the database was written by a newer version (schema " + std::to_string(version) + "; this build reads " +
                                 std::to_string(latest) + " and " + std::to_string(latest + 1) + ")"),
                      std::string::npos)
                << error;
            continue;
        }
        ASSERT_TRUE(storage) << error;
        storage->start();
        std::string id;
        Status saved = Status::StorageError;
        storage->write([&](ServiceCore& core) {
            id = core.accounts().create("Ada").value.id;
            core.saves().open(id, "slot");
            saved = core.saves().commit(id, "slot", 0, Bytes{7}).status;
        }, {});
        storage->flush();
        EXPECT_EQ(saved, Status::Ok);
        std::string name;
        storage->read([&](ServiceCore& core) { name = core.accounts().find(id).value.name; });
        storage->flush();
        EXPECT_EQ(name, "Ada");
        EXPECT_EQ(Schema::currentVersion(*db), version);  // nothing migrated down
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, StoredSchema, ::testing::Values(StoreEngine::SQLite, StoreEngine::PostgreSQL),
                         [](const auto& i) { return qvtest::engineName(i.param); });

// Writes the fixture with the build at hand: run it with --gtest_also_run_disabled_tests on the build
// whose stores the fixture is to keep, then commit tests/data/stores. It needs sqlite3 and pg_dump.
TEST(StoredSchemaFixture, DISABLED_Write) {
    json out;
    for (StoreEngine e : {StoreEngine::SQLite, StoreEngine::PostgreSQL}) {
        qvtest::ServiceTestDir dir;
        std::string where = dir.file("store.db"), why;
        if (e == StoreEngine::PostgreSQL) where = qvtest::freshPostgresDatabase(why);
        ASSERT_FALSE(where.empty()) << why;
        std::string error;
        auto core = qvtest::openCore(e, where, error, fixedClock());
        ASSERT_TRUE(core && core->loadContent(qv::contentPath(), error)) << error;
        const auto ada = core->accounts().create("Ada", "ada@example.com").value, bob = core->accounts().create("Bob").value;
        json made{{"ada", ada.id}, {"bob", bob.id}};
        made["key"] = core->deviceKeys().issue(ada.id).value;
        made["token"] = core->sessions().start(ada.id).value;
        core->saves().open(ada.id, "slot");
        core->saves().commit(ada.id, "slot", 0, Bytes{'o', 'n', 'e'});
        core->saves().commit(ada.id, "slot", 1, Bytes{'t', 'w', 'o'});
        core->saves().commit(ada.id, "slot", 1, Bytes{'s', 't', 'a', 'l', 'e'});  // a conflict, kept aside
        core->achievements().unlock(ada.id, "achievement_quick_learner");
        core->achievements().increment(ada.id, "achievement_duel_master", 3);
        core->leaderboards().submit(ada.id, kBoard, 3);
        core->leaderboards().submit(bob.id, kBoard, 7);
        core->settings().set("fixture", 42);
        core->buckets().take("signup:198.51.100.7", kSignUps);
        DailyStore daily(core->database(), core->accounts(), core->leaderboards(), core->options().clock);
        daily.guess(ada.id, kDay, "17395", "12345");
        daily.guess(ada.id, kDay, "17395", "17395");
        daily.concede(bob.id, kDay);
        MatchRecord m;
        m.id = "00112233aabbccdd";
        m.players = {ada.id, bob.id};
        m.numbers = {"123", "456"};
        m.startedMs = kNow - 60000;
        core->matches().start(m);
        m.endedMs = kNow;
        m.outcome = "won";
        m.winner = ada.id;
        m.reason = "solved";
        m.guesses = json::array({{{"by", 0}, {"guess", "456"}, {"correct", 3}, {"misplaced", 0}, {"ms", 5000}}});
        core->matches().finish(m);
        core->ratings().rate(m);
        made["match"] = m.id;
        made["view"] = view(*core, made);
        out[engineKey(e)] = made;
        core.reset();
        const std::string file = fixtureFile(e);
        const std::string dump = e == StoreEngine::SQLite ? "sqlite3 " + where + " .dump > " + file
                                                          : "pg_dump --inserts --no-owner --no-privileges -d " + where + " > " + file;
        ASSERT_EQ(std::system(dump.c_str()), 0) << dump;
    }
    std::ofstream(std::string(QORVEX_TEST_DATA) + "/stores/made.json") << out.dump(2) << "\n";
}

}  // namespace
