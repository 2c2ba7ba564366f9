#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <deque>
#include <future>
#include <functional>
#include <mutex>

#include "engine/Application.h"
#include "services/Database.h"
#include "services/ServiceProtocol.h"
#include "services/ServiceStorage.h"
#include "services/ServiceTestDir.h"

using namespace qv::services;
using nlohmann::json;

namespace {

struct StorageTest : ::testing::Test {
    qvtest::ServiceTestDir dir;
    std::unique_ptr<StorageThreads> open(StorageThreads::Config config = {}) {
        std::string error;
        auto s = StorageThreads::open(dir.file("services.db"), error, ServiceCore::Options{}, config);
        EXPECT_TRUE(s) << error;
        return s;
    }
    std::optional<int64_t> setting(StorageThreads& s, const std::string& key) {
        std::optional<int64_t> v;
        s.read([&](ServiceCore& core) {
            auto r = core.settings().get(key);
            if (r.ok()) v = r.value;
        });
        s.flush();
        return v;
    }
};

}  // namespace

// Writes queued while the writer is busy commit together: one transaction, every one acknowledged once,
// every one kept.
TEST_F(StorageTest, QueuedWritesCommitInOneTransactionAndAllAreAcknowledged) {
    auto s = open();
    constexpr int kWrites = 100;
    std::vector<int> acks(kWrites, 0);
    for (int i = 0; i < kWrites; ++i)
        s->write([i](ServiceCore& core) { core.settings().set("k" + std::to_string(i), i); },
                 [&acks, i](bool committed) { acks[i] += committed ? 1 : 100; });
    s->start();
    s->flush();
    EXPECT_EQ(acks, std::vector<int>(kWrites, 1));
    EXPECT_EQ(s->stats().groups, 1u);
    EXPECT_EQ(s->stats().committed, 1u);
    for (int i : {0, 57, kWrites - 1}) EXPECT_EQ(setting(*s, "k" + std::to_string(i)), i);
}

// A group of background work only (saves and the like) commits at a lower CPU priority than the storage's
// own, so that on busy cores it takes what the event loops leave; a group with any foreground work (what
// lets players in) runs at the storage's own. Only where the writer may come back to its own priority.
TEST_F(StorageTest, GroupsOfBackgroundWorkOnlyRunNicer) {
    rlimit r{};
    if (::geteuid() != 0 && !(::getrlimit(RLIMIT_NICE, &r) == 0 && r.rlim_cur == RLIM_INFINITY))
        GTEST_SKIP() << "the writer could not come back to its own priority here";
    const int own = ::getpriority(PRIO_PROCESS, 0);  // what the writer's thread inherits
    constexpr StorageClass F = StorageClass::Foreground, B = StorageClass::Background;
    struct Case {
        std::vector<StorageClass> writes;
        int nicer;
    };
    const Case cases[] = {{{B}, 10}, {{F}, 0}, {{B, B, B}, 10}, {{B, F, B}, 0}, {{F, B}, 0}, {{B}, 10}};
    auto s = open();
    s->start();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.writes.size()) + " writes, nicer by " + std::to_string(c.nicer));
        // The writer waits in a group of its own while the case's writes queue up as the next group.
        std::promise<void> waiting, go;
        s->write([&waiting, f = go.get_future().share()](ServiceCore&) {
            waiting.set_value();
            f.wait();
        }, [](bool) {});
        waiting.get_future().wait();
        std::vector<int> seen(c.writes.size(), -100);
        for (size_t i = 0; i < c.writes.size(); ++i) {
            const StorageWorkName kind("test", c.writes[i]);
            s->write([&seen, i](ServiceCore&) { seen[i] = ::getpriority(PRIO_PROCESS, id_t(::gettid())); }, [](bool) {});
        }
        go.set_value();
        s->flush();
        EXPECT_EQ(seen, std::vector<int>(c.writes.size(), std::min(19, own + c.nicer)));
    }
}

// A commit that fails is reported to every write of its group as a failure, and none of them is kept.
TEST_F(StorageTest, AFailedCommitFailsEveryWriteOfTheGroup) {
    auto s = open();
    std::vector<int> acks(3, 0);
    auto ack = [&acks](int i) { return [&acks, i](bool committed) { acks[i] += committed ? 100 : 1; }; };
    s->write([](ServiceCore& core) { core.settings().set("before", 1); }, ack(0));
    // A deferred foreign-key breach passes every statement and fails the COMMIT itself.
    s->write([](ServiceCore& core) {
        core.database().exec("PRAGMA defer_foreign_keys = ON;"
                             "INSERT INTO avatars(account, width, height, rgba) VALUES (424242, 1, 1, x'00000000');");
    }, ack(1));
    s->write([](ServiceCore& core) { core.settings().set("after", 1); }, ack(2));
    s->start();
    s->flush();
    EXPECT_EQ(acks, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(s->stats().committed, 0u);
    EXPECT_FALSE(setting(*s, "before"));
    EXPECT_FALSE(setting(*s, "after"));
    // The writer goes on: the next write commits.
    bool later = false;
    s->write([](ServiceCore& core) { core.settings().set("later", 2); }, [&](bool c) { later = c; });
    s->flush();
    EXPECT_TRUE(later);
    EXPECT_EQ(setting(*s, "later"), 2);
}

namespace {

// The protocol over storage threads, with completions posted to a queue that the test runs as the
// connection's event loop would.
struct AsyncProtocol : StorageTest {
    std::unique_ptr<StorageThreads> storage;
    std::unique_ptr<ServiceProtocol> proto;
    std::mutex m;
    std::deque<std::function<void()>> posted;
    std::map<int, json> answers;
    int nextId = 1;

    void SetUp() override {
        storage = open();
        std::string err;
        ASSERT_TRUE(storage->core().loadContent(qv::contentPath(), err)) << err;
        storage->start();
        proto = std::make_unique<ServiceProtocol>(*storage, [](uint64_t, const json&) {});
        proto->setPost([this](uint64_t, std::function<void()> work) {
            std::lock_guard lock(m);
            posted.push_back(std::move(work));
        });
    }
    void TearDown() override {
        proto.reset();
        storage.reset();
    }
    int send(uint64_t c, json r) {
        const int id = nextId++;
        r["id"] = id;
        proto->handle(c, r, [this, id](json a) { answers[id] = std::move(a); });
        return id;
    }
    // Runs posted completions until `id` is answered.
    json await(int id) {
        while (!answers.count(id)) {
            storage->flush();
            std::deque<std::function<void()>> work;
            {
                std::lock_guard lock(m);
                work.swap(posted);
            }
            for (auto& w : work) w();
        }
        return answers[id];
    }
};

}  // namespace

// Requests sent back to back take effect in order: what follows a sign-up sees the session.
TEST_F(AsyncProtocol, PipelinedRequestsSeeTheSessionOfTheSignUpBeforeThem) {
    const int up = send(1, {{"op", "signUp"}, {"name", "Ada"}});
    const int open = send(1, {{"op", "openSave"}, {"name", "QorvexData"}});
    const int players = send(1, {{"op", "players"}});
    const int setting = send(1, {{"op", "getInt"}, {"key", "normal"}});
    EXPECT_EQ(await(up)["status"], "Ok");
    EXPECT_EQ(await(open)["status"], "Ok");
    EXPECT_EQ(await(players)["status"], "Ok");
    EXPECT_EQ(await(setting)["value"], 18);
}

// A save under way holds back neither the connection's room requests nor anyone else's.
TEST_F(AsyncProtocol, RoomRequestsDoNotWaitForASave) {
    ASSERT_EQ(await(send(1, {{"op", "signUp"}, {"name", "Ada"}}))["status"], "Ok");
    ASSERT_EQ(await(send(1, {{"op", "openSave"}, {"name", "QorvexData"}}))["status"], "Ok");
    const int commit = send(1, {{"op", "commitSave"}, {"name", "QorvexData"}, {"basedOn", 0}, {"data", "AAEC"}});
    const int players = send(1, {{"op", "players"}});
    EXPECT_TRUE(answers.count(players));  // answered inside handle()
    EXPECT_EQ(await(commit)["status"], "Ok");
}

// Requests queued behind a store read that are refused at once (no session) are answered one after the
// other from the completion, not one nested call per request: thousands of them once overflowed the
// stack. The store request at the end still gets its turn and its answer.
TEST_F(AsyncProtocol, ALongBacklogRefusedAtOnceDrainsWithoutNesting) {
    const int first = send(1, {{"op", "getInt"}, {"key", "normal"}});
    std::vector<int> refused;
    for (int i = 0; i < 20000; ++i) refused.push_back(send(1, {{"op", "avatar"}, {"playerId", "0000000000000000"}}));
    const int last = send(1, {{"op", "getInt"}, {"key", "hard"}});
    EXPECT_EQ(await(first)["value"], 18);
    EXPECT_EQ(await(last)["value"], 5);
    for (int id : refused) ASSERT_EQ(answers[id]["status"], "NotSignedIn");
}
