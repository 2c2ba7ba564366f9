// The storage threads on both engines, and what only PostgreSQL has to show: several nodes writing the
// same rows at once, and the database going away and coming back under a running node.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/Application.h"
#include "services/ServiceTestDir.h"
#include "services/cluster/Postgres.h"
#include "support/StoreEngines.h"

using namespace qv::services;
using qvtest::StoreEngine;

namespace {

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct EngineStorage : ::testing::TestWithParam<StoreEngine> {
    qvtest::ServiceTestDir dir;
    std::string where;
    void SetUp() override {
        if (GetParam() == StoreEngine::SQLite) {
            where = dir.file("services.db");
            return;
        }
        std::string why;
        where = qvtest::freshPostgresDatabase(why);
        if (where.empty()) GTEST_SKIP() << "SKIPPED: " << why;
    }
    std::unique_ptr<StorageThreads> node() {
        std::string error;
        auto s = qvtest::openStorage(GetParam(), where, error, ServiceCore::Options{});
        EXPECT_TRUE(s) << error;
        if (s) s->start();
        return s;
    }
    // An account with an opened save "slot" at version 0.
    std::string account(StorageThreads& s) {
        std::string id;
        s.write([&](ServiceCore& core) {
            id = core.accounts().create("Ada").value.id;
            core.saves().open(id, "slot");
        }, {});
        s.flush();
        return id;
    }
};

}  // namespace

// Writes queued together commit together; a job that fails takes back only its own changes.
TEST_P(EngineStorage, AGroupCommitsTogetherAndAFailingWriteCostsOnlyItself) {
    auto s = node();
    ASSERT_TRUE(s);
    std::vector<int> acks(40, 0);
    std::vector<Status> results(40, Status::Ok);
    const std::string id = account(*s);
    for (int i = 0; i < 40; ++i)
        s->write([&, i](ServiceCore& core) {
            if (i == 17) {
                // Not valid SQL on either engine: the job's statement fails outside any store transaction.
                core.database().prepare("SELEKT nothing").run();
                return;
            }
            results[i] = core.settings().set("k" + std::to_string(i), i);
        }, [&, i](bool committed) { acks[i] += committed ? 1 : 100; });
    s->flush();
    EXPECT_EQ(acks, std::vector<int>(40, 1));
    int64_t v = -1;
    s->read([&](ServiceCore& core) { v = core.settings().get("k39").value; });
    s->flush();
    EXPECT_EQ(v, 39);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(results[i], Status::Ok) << i;
    EXPECT_FALSE(id.empty());
}

// Two nodes commit over the same version of one saved game at once, many times: exactly one commit of
// each round becomes the next version; every other one is kept as the conflict copy, never written over.
TEST_P(EngineStorage, NodesCommittingTheSameVersionAtOnceNeverLoseAWrite) {
    auto a = node(), b = node();
    ASSERT_TRUE(a && b);
    const std::string id = account(*a);
    for (int64_t round = 0; round < 8; ++round) {
        std::atomic<int> ok{0}, conflict{0};
        for (int i = 0; i < 6; ++i) {
            StorageThreads& n = i % 2 ? *a : *b;
            n.write([&, i, round](ServiceCore& core) {
                auto m = core.saves().commit(id, "slot", round, bytes("r" + std::to_string(round) + "w" + std::to_string(i)));
                if (m.status == Status::Ok) ++ok;
                if (m.status == Status::Conflict) ++conflict;
            }, {});
        }
        a->flush();
        b->flush();
        EXPECT_EQ(ok.load(), 1) << "round " << round;
        EXPECT_EQ(conflict.load(), 5) << "round " << round;
        // Settle the conflict in favour of the stored copy, so the next round starts from round + 1.
        a->write([&](ServiceCore& core) {
            auto o = core.saves().open(id, "slot");
            ASSERT_TRUE(o.value.conflict());
            EXPECT_EQ(o.value.original.meta.version, round + 1);
            EXPECT_EQ(core.saves().resolve(id, "slot", o.value.original.meta.copyId).value.version, round + 2);
        }, {});
        a->flush();
        // The resolve wrote version round + 2; the next round is based on it.
        a->write([&](ServiceCore& core) { core.saves().commit(id, "slot", round + 2, bytes("base")); }, {});
        a->flush();
        round += 2;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineStorage, ::testing::Values(StoreEngine::SQLite, StoreEngine::PostgreSQL),
                         [](const auto& info) { return qvtest::engineName(info.param); });

// PostgreSQL stops under a running node: the writes meanwhile are answered as failed (never as done),
// the node takes writes again by itself once the server is back, and everything acknowledged is there.
TEST(PostgresStorage, ANodeRidesOutARestartOfTheDatabaseWithoutLosingAnAcknowledgedWrite) {
    std::string why;
    auto pg = qvtest::PostgresServer::start(why);
    if (!pg) GTEST_SKIP() << "SKIPPED: " << why;
    std::string error;
    auto s = postgres::openStorage(pg->url(), error, ServiceCore::Options{}, {});
    ASSERT_TRUE(s) << error;
    s->start();
    std::mutex m;
    std::vector<int> acknowledged;
    auto put = [&](int i) {
        s->write([i](ServiceCore& core) { core.settings().set("k" + std::to_string(i), i); }, [&, i](bool committed) {
            std::lock_guard lock(m);
            if (committed) acknowledged.push_back(i);
        });
    };
    for (int i = 0; i < 20; ++i) put(i);
    s->flush();
    EXPECT_TRUE(s->reachable());
    pg->stop();
    for (int i = 20; i < 40; ++i) put(i);
    s->flush();
    EXPECT_FALSE(s->reachable());
    ASSERT_TRUE(pg->restart());
    // Back by itself: a write goes through within a few tries (each try refused at once while it is down).
    bool back = false;
    for (int i = 40; i < 200 && !back; ++i) {
        put(i);
        s->flush();
        std::lock_guard lock(m);
        back = !acknowledged.empty() && acknowledged.back() == i;
        if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(postgres::kRetryMs / 2));
    }
    EXPECT_TRUE(back);
    EXPECT_TRUE(s->reachable());
    for (int i : acknowledged) {
        int64_t v = -1;
        s->read([&](ServiceCore& core) { v = core.settings().get("k" + std::to_string(i)).value; });
        s->flush();
        EXPECT_EQ(v, i);
    }
    EXPECT_GE(acknowledged.size(), 21u);
}
