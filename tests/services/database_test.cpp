#include <gtest/gtest.h>

#include <vector>

#include "services/Database.h"
#include "services/ServiceTestDir.h"

using namespace qv::services;

namespace {

struct DatabaseTest : ::testing::Test {
    qvtest::ServiceTestDir dir;
    std::unique_ptr<Database> db;
    void SetUp() override {
        std::string error;
        db = Database::open(dir.file("t.db"), error);
        ASSERT_TRUE(db) << error;
        ASSERT_TRUE(db->exec("CREATE TABLE t(v INTEGER); INSERT INTO t VALUES (1), (2), (3);"));
    }
    std::vector<int64_t> values() {
        std::vector<int64_t> out;
        Statement q = db->prepare("SELECT v FROM t ORDER BY v");
        while (q.step() == Statement::Step::Row) out.push_back(q.getInt(0));
        return out;
    }
};

}  // namespace

// The cached statement is busy while the outer loop steps it: the inner query must not reset it under it.
TEST_F(DatabaseTest, ANestedQueryOverTheSameTextGetsAStatementOfItsOwn) {
    std::vector<int64_t> outer;
    Statement q = db->prepare("SELECT v FROM t ORDER BY v");
    while (outer.size() < 10 && q.step() == Statement::Step::Row) {
        outer.push_back(q.getInt(0));
        EXPECT_EQ(values(), (std::vector<int64_t>{1, 2, 3}));
    }
    EXPECT_EQ(outer, (std::vector<int64_t>{1, 2, 3}));
    // Handed back afterwards: the next use starts from the first row again.
    EXPECT_EQ(values(), (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(DatabaseTest, ATransactionInsideAnotherIsASavepointOfIt) {
    {
        Transaction outer(*db);
        ASSERT_TRUE(outer.ok());
        {
            Transaction kept(*db);
            ASSERT_TRUE(kept.ok());
            ASSERT_TRUE(db->exec("INSERT INTO t VALUES (4)"));
            ASSERT_TRUE(kept.commit());
        }
        {
            Transaction dropped(*db);  // not committed: only its own write goes
            ASSERT_TRUE(dropped.ok());
            ASSERT_TRUE(db->exec("INSERT INTO t VALUES (5)"));
        }
        EXPECT_TRUE(db->inTransaction());
        ASSERT_TRUE(outer.commit());
    }
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(values(), (std::vector<int64_t>{1, 2, 3, 4}));
}
