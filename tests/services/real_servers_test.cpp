// The real PostgreSQL and NATS servers that the multi-node tests stand on.
#include <gtest/gtest.h>

#include "support/RealServers.h"

namespace qvtest {

TEST(RealServers, PostgresAnswersAndComesBackAfterARestart) {
    std::string why;
    auto pg = PostgresServer::start(why);
    if (!pg) GTEST_SKIP() << "SKIPPED: " << why;
    std::string out;
    ASSERT_TRUE(pg->psql("SELECT 40 + 2", &out));
    EXPECT_EQ(out, "42\n");
    ASSERT_TRUE(pg->restart());
    EXPECT_TRUE(pg->psql("SELECT 1"));
}

TEST(RealServers, NatsAcceptsConnectionsAndRestartsOnItsPort) {
    std::string why;
    auto nats = NatsServer::start(why);
    if (!nats) GTEST_SKIP() << "SKIPPED: " << why;
    EXPECT_TRUE(waitForPort(nats->port(), 1000));
    nats->stop();
    EXPECT_FALSE(waitForPort(nats->port(), 100));
    ASSERT_TRUE(nats->restart());
    EXPECT_TRUE(waitForPort(nats->port(), 1000));
}

}  // namespace qvtest
