// Encoding and decoding the save record: a fresh profile and one that has finished the campaign.

#include <benchmark/benchmark.h>

#include "game/profile/nrbf/PlayerDataReader.h"
#include "game/profile/nrbf/PlayerDataWriter.h"
#include "game/profile/nrbf/Reader.h"

namespace {

qv::PlayerData record(bool full) {
    qv::PlayerData d;
    if (!full) return d;
    d.seed = 1234;
    d.name = "player@example.org";
    d.coins = 5400;
    d.medals = 31;
    d.completedLevels = std::vector<int64_t>(91, 4200);
    d.completedPuzzles = std::vector<int64_t>(40, 2600);
    return d;
}

void BM_EncodePlayerData(benchmark::State& state) {
    auto d = record(state.range(0) != 0);
    size_t bytes = 0;
    for (auto _ : state) {
        auto out = qv::encodePlayerData(d);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_DecodePlayerData(benchmark::State& state) {
    auto in = qv::encodePlayerData(record(state.range(0) != 0));
    for (auto _ : state) {
        auto d = qv::decodePlayerData(in);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_DecodeStreamOnly(benchmark::State& state) {
    auto in = qv::encodePlayerData(record(state.range(0) != 0));
    for (auto _ : state) {
        auto s = qv::nrbf::Reader::decode(in);
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// A profile that has finished the campaign (91 levels) and 50 puzzles: what every save request encodes
// and what a start-up or cloud merge decodes.
void BM_ProfileSnapshotFullCampaign(benchmark::State& state) {
    qv::PlayerData d = record(true);
    d.completedPuzzles = std::vector<int64_t>(50, 2600);
    size_t bytes = 0;
    for (auto _ : state) {
        auto out = qv::encodePlayerData(d);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_ProfileDecodeFullCampaign(benchmark::State& state) {
    qv::PlayerData d = record(true);
    d.completedPuzzles = std::vector<int64_t>(50, 2600);
    const auto in = qv::encodePlayerData(d);
    for (auto _ : state) {
        auto back = qv::decodePlayerData(in);
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

}  // namespace

BENCHMARK(BM_ProfileSnapshotFullCampaign);
BENCHMARK(BM_ProfileDecodeFullCampaign);
BENCHMARK(BM_EncodePlayerData)->Arg(0)->Arg(1);
BENCHMARK(BM_DecodePlayerData)->Arg(0)->Arg(1);
BENCHMARK(BM_DecodeStreamOnly)->Arg(0)->Arg(1);
