#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qv::services {

// A count that only grows (connections accepted, messages relayed, refusals by status).
class Counter {
public:
    void add(uint64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
    uint64_t value() const { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> value_{0};
};

// Latencies in buckets a quarter of a power of two wide, from 1 µs to about 70 s: recording is a few
// relaxed atomic adds, so the relay path can afford it, and quantiles come out within 19 %.
class LatencyHistogram {
public:
    void record(double seconds);
    // The q-quantile (0 < q < 1) in seconds of everything recorded so far; 0 when nothing was.
    double quantile(double q) const;
    uint64_t count() const { return count_.load(std::memory_order_relaxed); }
    double sum() const { return sumMicros_.load(std::memory_order_relaxed) / 1e6; }

    static constexpr int kBuckets = 4 * 26;

private:
    std::array<std::atomic<uint64_t>, kBuckets> buckets_{};
    std::atomic<uint64_t> count_{0};
    std::atomic<uint64_t> sumMicros_{0};
};

// What a node reports to its operators, rendered in the Prometheus text format. Metrics are made once
// by name (and labels) and live as long as the registry, so callers keep plain references.
class MetricsRegistry {
public:
    using Labels = std::map<std::string, std::string>;

    Counter& counter(const std::string& name, const std::string& help, const Labels& labels = {});
    LatencyHistogram& latency(const std::string& name, const std::string& help, const Labels& labels = {});
    // A value read when the metrics are asked for (connections now, storage queue depth …).
    void gauge(const std::string& name, const std::string& help, std::function<double()> read);

    std::string render() const;

private:
    struct Family {
        std::string help;
        char kind = 'c';  // c: counter, l: latency summary, g: gauge
        std::map<std::string, std::unique_ptr<Counter>> counters;
        std::map<std::string, std::unique_ptr<LatencyHistogram>> latencies;
        std::function<double()> gauge;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Family> families_;
};

// Messages per second over the last few seconds, from a counter sampled once a second.
class RateMeter {
public:
    explicit RateMeter(const Counter& counter) : counter_(counter) {}
    // Call about once a second; returns the rate over the samples kept.
    double sample(double nowSeconds);
    double rate() const;

private:
    const Counter& counter_;
    mutable std::mutex mutex_;
    std::deque<std::pair<double, uint64_t>> samples_;
};

}  // namespace qv::services
