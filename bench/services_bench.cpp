// Game-service core: the two operations a player waits on most, on a real database file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "engine/Application.h"
#include "platform/ServiceIds.h"
#include "services/Database.h"
#include "services/ServiceCore.h"
#include "services/ServiceStorage.h"

using namespace qv::services;

namespace {

struct TempDb {
    std::filesystem::path dir;
    explicit TempDb(const std::string& tag) {
        dir = std::filesystem::temp_directory_path() / ("qorvex-services-bench-" + tag + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    ~TempDb() { std::filesystem::remove_all(dir); }
    std::string file() const { return (dir / "services.db").string(); }
};

std::unique_ptr<ServiceCore> openCore(const TempDb& db) {
    std::string error;
    auto core = ServiceCore::open(db.file(), error);
    if (!core || !core->loadContent(qv::contentPath(), error)) return nullptr;
    return core;
}

// Commit of a 2 KB save (a PlayerData record is well under that), each based on the version before.
void BM_CommitSave2KB(benchmark::State& state) {
    TempDb db("commit");
    auto core = openCore(db);
    if (!core) return state.SkipWithError("no core");
    const std::string acc = core->accounts().create("Bench").value.id;
    int64_t version = core->saves().open(acc, "QorvexData").value.original.meta.version;
    Bytes data(2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31);
    for (auto _ : state) {
        data[0] = static_cast<uint8_t>(version);
        auto r = core->saves().commit(acc, "QorvexData", version, data);
        if (!r.ok()) return state.SkipWithError("commit failed");
        version = r.value.version;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048);
}
BENCHMARK(BM_CommitSave2KB);

// Many players saving at once on the server's storage threads: all `range(0)` commits are queued together
// and the writer commits them in as few transactions as it can. Time per save; compare with Arg 1.
void BM_GroupCommitSaves2KB(benchmark::State& state) {
    TempDb db("group");
    std::string error;
    auto storage = StorageThreads::open(db.file(), error, ServiceCore::Options{});
    if (!storage) return state.SkipWithError(error.c_str());
    const int savers = static_cast<int>(state.range(0));
    std::vector<std::string> accounts;
    std::vector<int64_t> versions(savers, 0);
    for (int i = 0; i < savers; ++i) {
        accounts.push_back(storage->core().accounts().create("Saver").value.id);
        storage->core().saves().open(accounts.back(), "QorvexData");
    }
    storage->start();
    Bytes data(2048, 7);
    for (auto _ : state) {
        for (int i = 0; i < savers; ++i)
            storage->write([&, i](ServiceCore& core) {
                auto r = core.saves().commit(accounts[i], "QorvexData", versions[i], data);
                if (r.ok()) versions[i] = r.value.version;
            }, {});
        storage->flush();
    }
    const auto st = storage->stats();
    state.counters["saves/commit"] = st.committed ? double(st.writes) / double(st.committed) : 0;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * savers);
}
BENCHMARK(BM_GroupCommitSaves2KB)->Arg(1)->Arg(64)->Arg(512)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A board of 10,000 players, filled directly in one transaction (accounts without pictures: the
// listing never reads them).
struct Board {
    TempDb db{"board"};
    std::unique_ptr<ServiceCore> core = openCore(db);
    std::string someone;
    Board() {
        if (!core) return;
        std::string error;
        auto raw = Database::open(db.file(), error);
        if (!raw) return;
        Transaction tx(*raw);
        for (int i = 0; i < 10000; ++i) {
            raw->prepare("INSERT INTO accounts(public_id, name, email, created_ms) VALUES (?, ?, ?, 0)")
                .bind(1, "p" + std::to_string(i))
                .bind(2, "Player " + std::to_string(i))
                .bind(3, "p" + std::to_string(i) + "@local.qorvex")
                .run();
            raw->prepare("INSERT INTO scores(leaderboard, account, score, submitted_ms) VALUES (?, ?, ?, ?)")
                .bind(1, qv::ServiceIds::leaderboard_leaderboard)
                .bind(2, raw->lastInsertId())
                .bind(3, static_cast<int64_t>((i * 7919) % 5000))  // many ties
                .bind(4, static_cast<int64_t>(i))
                .run();
        }
        tx.commit();
        someone = "p4321";
    }
};

void BM_Top10Of10000(benchmark::State& state) {
    static Board board;
    if (!board.core) return state.SkipWithError("no board");
    for (auto _ : state) {
        auto top = board.core->leaderboards().top(qv::ServiceIds::leaderboard_leaderboard, 10);
        if (top.value.size() != 10) return state.SkipWithError("short board");
        benchmark::DoNotOptimize(top);
    }
}
BENCHMARK(BM_Top10Of10000);

void BM_PlayerRankOf10000(benchmark::State& state) {
    static Board board;
    if (!board.core) return state.SkipWithError("no board");
    for (auto _ : state) {
        auto e = board.core->leaderboards().playerEntry(qv::ServiceIds::leaderboard_leaderboard, board.someone);
        if (!e.ok()) return state.SkipWithError("no entry");
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(BM_PlayerRankOf10000);

}  // namespace
