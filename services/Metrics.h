#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv::services {

// Nanoseconds of the steady clock: the time stamps of the latency metrics.
inline int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A count that only grows (connections accepted, messages relayed, refusals by status).
class Counter {
public:
    void add(uint64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
    // For a counter only one thread ever adds to (an event loop's own): no locked instruction.
    void addAlone(uint64_t n = 1) { value_.store(value_.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }
    uint64_t value() const { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> value_{0};
};

class LatencyHistogram;

// What a latency histogram held at one moment; snapshots add and subtract, so the latencies of several
// loops make one, and those of the last minute are the newest snapshot less an older one.
struct LatencySnapshot {
    static constexpr int kBuckets = 4 * 26;
    std::array<uint64_t, kBuckets> buckets{};
    uint64_t count = 0;
    uint64_t sumNanos = 0;

    void add(const LatencyHistogram& h);
    void subtract(const LatencySnapshot& older);
    // The q-quantile (0 < q < 1) in seconds: the upper bound of the bucket it falls in; 0 when empty.
    double quantile(double q) const;
};

// Latencies in buckets a quarter of a power of two wide, from 1 µs to about 56 s: recording is a few
// relaxed atomic adds and no floating point, so the relay path can afford it, and quantiles come out
// within 19 %.
class LatencyHistogram {
public:
    static constexpr int kBuckets = LatencySnapshot::kBuckets;

    void record(double seconds) { recordNanos(seconds > 0 ? int64_t(seconds * 1e9) : 0); }
    void recordNanos(int64_t nanos);
    // For a histogram only one thread ever records into (an event loop's own): no locked instruction.
    // `times` recordings of the same figure at once (messages that arrived in one read).
    void recordAlone(int64_t nanos, uint64_t times = 1);
    // Over everything recorded so far.
    double quantile(double q) const;
    uint64_t count() const { return count_.load(std::memory_order_relaxed); }
    double sum() const { return double(sumNanos_.load(std::memory_order_relaxed)) / 1e9; }

    static int bucketOf(int64_t nanos);
    static double bucketUpperSeconds(int i);

private:
    friend struct LatencySnapshot;
    std::array<std::atomic<uint64_t>, kBuckets> buckets_{};
    std::atomic<uint64_t> count_{0};
    std::atomic<uint64_t> sumNanos_{0};
};

// Messages per second over the last few seconds, from a count sampled about once a second.
class RateMeter {
public:
    explicit RateMeter(std::function<uint64_t()> read) : read_(std::move(read)) {}
    explicit RateMeter(const Counter& counter) : RateMeter([&counter] { return counter.value(); }) {}
    // Call about once a second; returns the rate over the samples kept.
    double sample(double nowSeconds);
    double rate() const;

private:
    std::function<uint64_t()> read_;
    mutable std::mutex mutex_;
    std::deque<std::pair<double, uint64_t>> samples_;
};

// What a node reports to its operators, rendered in the Prometheus text format. Metrics are made once
// by name (and labels) and live as long as the registry, so callers keep plain references. Besides the
// metrics it holds, it reads counts, gauges and latencies kept elsewhere (per event loop, in a library)
// when it renders. Latency summaries give their quantiles over about the last minute (tick() keeps the
// snapshots), their _sum and _count since the start.
class MetricsRegistry {
public:
    using Labels = std::map<std::string, std::string>;
    using ReadLatency = std::function<void(LatencySnapshot&)>;  // adds what it reads into the snapshot

    MetricsRegistry();
    ~MetricsRegistry();

    Counter& counter(const std::string& name, const std::string& help, const Labels& labels = {});
    LatencyHistogram& latency(const std::string& name, const std::string& help, const Labels& labels = {});
    // A value read when the metrics are asked for (connections now, storage queue depth …).
    void gauge(const std::string& name, const std::string& help, std::function<double()> read);
    void gauge(const std::string& name, const std::string& help, const Labels& labels, std::function<double()> read);
    // A count kept elsewhere, read when the metrics are asked for.
    void counter(const std::string& name, const std::string& help, const Labels& labels, std::function<uint64_t()> read);
    // A count that need not be whole (CPU seconds), read when the metrics are asked for.
    void fractionalCounter(const std::string& name, const std::string& help, std::function<double()> read);
    // Latencies kept elsewhere (one histogram per event loop, say).
    void latency(const std::string& name, const std::string& help, const Labels& labels, ReadLatency read);
    // A gauge of how fast a count grows, per second over the last 5 s (tick() samples it).
    void rate(const std::string& name, const std::string& help, std::function<uint64_t()> read);

    // About once a second (the metrics server does it): samples the rates and the latency windows.
    void tick(double nowSeconds);
    std::string render() const;

    // Quantiles of a summary cover this many of the snapshots tick() takes every kWindowStep seconds.
    static constexpr int kWindowSteps = 13;
    static constexpr double kWindowStep = 5;

private:
    struct Series {
        std::unique_ptr<Counter> counter;
        std::unique_ptr<LatencyHistogram> latency;
        std::unique_ptr<RateMeter> rate;
        std::function<double()> gauge;
        std::function<uint64_t()> count;
        ReadLatency readLatency;
        std::deque<LatencySnapshot> window;  // oldest first
        LatencySnapshot now() const;
    };
    struct Family {
        std::string help;
        char kind = 'c';  // c: counter, g: gauge, s: latency summary
        std::map<std::string, Series> series;  // by their label text
    };
    Series& series(const std::string& name, const std::string& help, char kind, const Labels& labels);

    mutable std::mutex mutex_;
    std::map<std::string, Family> families_;
    double lastWindowTick_ = -1e300;
};

}  // namespace qv::services
