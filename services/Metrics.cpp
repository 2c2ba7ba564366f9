/*
 * Collects counts, latencies and rates and writes them out as Prometheus text. Recording touches
 * only relaxed atomics, while registering, ticking and rendering share the registry's mutex.
 * Latencies land in exponential buckets; a snapshot copies or merges these, and one snapshot less
 * an older one leaves what came between. tick() has to run regularly, as it feeds the rate meters
 * and the windows of snapshots from which render() takes its recent quantiles.
 */
#include "services/Metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace qv::services {

namespace {

// Bucket i holds latencies up to 2^(i/4) µs, here in whole nanoseconds.
const std::array<int64_t, LatencyHistogram::kBuckets> kUpperNanos = [] {
    // Four buckets double the bound: bucket 0 ends at 1000 ns, bucket 1 at 1189, bucket 4 at 2000,
    // and the last, 103, at about 56 s.
    std::array<int64_t, LatencyHistogram::kBuckets> a{};
    for (int i = 0; i < LatencyHistogram::kBuckets; ++i) a[i] = int64_t(std::llround(std::exp2(i / 4.0) * 1000.0));
    return a;
}();

// The result is also the key of a series within its family. Labels come from a sorted map, so
// equal sets give equal text in whatever order they were written. Backslash, quote and newline are
// escaped as the text format requires; no labels give an empty string, without braces.
std::string labelText(const MetricsRegistry::Labels& labels) {
    std::string out;
    for (auto& [k, v] : labels) {
        out += out.empty() ? "" : ",";
        out += k + "=\"";
        for (char c : v) {
            if (c == '\\' || c == '"') out += '\\';
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            out += c;
        }
        out += '"';
    }
    return out.empty() ? "" : "{" + out + "}";
}

std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);  // 15 digits: a start time in seconds keeps its fraction
    return buf;
}

}  // namespace

// --- Latencies ---------------------------------------------------------------------------------------------

int LatencyHistogram::bucketOf(int64_t nanos) {
    // Also keeps zero away from __builtin_clzll, whose result is undefined for it.
    if (nanos <= kUpperNanos[0]) return 0;
    // floor(log2(ns)) puts the bucket within a few of 4 * (log2(ns) - log2(1000)); walk up from below.
    const int octave = 63 - __builtin_clzll(uint64_t(nanos));
    // The start is never too high, because 1000 × 2^(octave − 10) lies below 2^octave. For 3000 ns
    // the octave is 11 and the walk starts at bucket 4 (2000 ns), passing 2378 and 2828 to stop at
    // bucket 7 (3364 ns). Anything beyond the last bound stays in the last bucket.
    int i = octave > 10 ? std::min(4 * (octave - 10), kBuckets - 1) : 0;
    while (i < kBuckets - 1 && nanos > kUpperNanos[i]) ++i;
    return i;
}

double LatencyHistogram::bucketUpperSeconds(int i) { return double(kUpperNanos[i]) / 1e9; }

void LatencyHistogram::recordNanos(int64_t nanos) {
    // A negative figure would become a huge one in the unsigned sum.
    if (nanos < 0) nanos = 0;
    buckets_[bucketOf(nanos)].fetch_add(1, std::memory_order_relaxed);
    count_.fetch_add(1, std::memory_order_relaxed);
    sumNanos_.fetch_add(uint64_t(nanos), std::memory_order_relaxed);
}

void LatencyHistogram::recordAlone(int64_t nanos, uint64_t times) {
    if (nanos < 0) nanos = 0;
    // A load and a separate store: two threads recording at once would lose counts, hence the
    // single writer. Readers on other threads may still load at any time.
    auto bump = [](std::atomic<uint64_t>& a, uint64_t n) { a.store(a.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); };
    bump(buckets_[bucketOf(nanos)], times);
    bump(count_, times);
    bump(sumNanos_, uint64_t(nanos) * times);
}

// Works on a copy, so that the rank and the walk over the buckets use the same counts while others
// record.
double LatencyHistogram::quantile(double q) const {
    LatencySnapshot s;
    s.add(*this);
    return s.quantile(q);
}

// Adds to what the snapshot already holds, which is how several histograms merge into one.
void LatencySnapshot::add(const LatencyHistogram& h) {
    // The count is the buckets' sum, so that quantiles and _count agree however the reads interleave
    // with the writers.
    for (int i = 0; i < kBuckets; ++i) {
        const uint64_t n = h.buckets_[i].load(std::memory_order_relaxed);
        buckets[i] += n;
        count += n;
    }
    sumNanos += h.sumNanos_.load(std::memory_order_relaxed);
}

// Each bucket stops at 0 instead of wrapping, so the count is summed anew from the results to stay
// equal to the buckets' total.
void LatencySnapshot::subtract(const LatencySnapshot& older) {
    count = 0;
    for (int i = 0; i < kBuckets; ++i) {
        buckets[i] = buckets[i] >= older.buckets[i] ? buckets[i] - older.buckets[i] : 0;
        count += buckets[i];
    }
    sumNanos = sumNanos >= older.sumNanos ? sumNanos - older.sumNanos : 0;
}

double LatencySnapshot::quantile(double q) const {
    if (count == 0) return 0;
    // With 4 observations in bucket 0 and 6 in bucket 4, q = 0.5 gives rank 5: bucket 0 reaches
    // only 4, bucket 4 reaches 10, and the answer is 2 µs.
    const double rank = q * static_cast<double>(count);
    uint64_t seen = 0;
    for (int i = 0; i < kBuckets; ++i) {
        seen += buckets[i];
        if (static_cast<double>(seen) >= rank && buckets[i] > 0) return LatencyHistogram::bucketUpperSeconds(i);
    }
    return LatencyHistogram::bucketUpperSeconds(kBuckets - 1);
}

// --- Rates -------------------------------------------------------------------------------------------------

double RateMeter::sample(double now) {
    const uint64_t value = read_();
    std::lock_guard lock(mutex_);
    // Six samples span five intervals, about 5 s at one a second: 100 at second 0 and 600 at
    // second 5 make 100 per second.
    samples_.emplace_back(now, value);
    while (samples_.size() > 6) samples_.pop_front();
    if (samples_.size() < 2) return 0;
    const auto& [t0, c0] = samples_.front();
    const auto& [t1, c1] = samples_.back();
    // A count that fell would wrap in the unsigned difference, and equal times would divide by
    // zero; both give 0.
    return t1 > t0 && c1 >= c0 ? static_cast<double>(c1 - c0) / (t1 - t0) : 0;
}

// Takes no sample itself, so the figure changes only with sample() and is 0 until there are two.
double RateMeter::rate() const {
    std::lock_guard lock(mutex_);
    if (samples_.size() < 2) return 0;
    const auto& [t0, c0] = samples_.front();
    const auto& [t1, c1] = samples_.back();
    return t1 > t0 && c1 >= c0 ? static_cast<double>(c1 - c0) / (t1 - t0) : 0;
}

// --- The registry ------------------------------------------------------------------------------------------

MetricsRegistry::MetricsRegistry() = default;
MetricsRegistry::~MetricsRegistry() = default;

LatencySnapshot MetricsRegistry::Series::now() const {
    LatencySnapshot s;
    if (latency) s.add(*latency);
    if (readLatency) readLatency(s);
    return s;
}

// The caller must hold mutex_. Missing families and series are created here, and map nodes do not
// move, so the reference stays good as others are added. Help and kind are those of the latest
// registration, for the whole family.
MetricsRegistry::Series& MetricsRegistry::series(const std::string& name, const std::string& help, char kind,
                                                 const Labels& labels) {
    Family& f = families_[name];
    f.help = help;
    f.kind = kind;
    return f.series[labelText(labels)];
}

Counter& MetricsRegistry::counter(const std::string& name, const std::string& help, const Labels& labels) {
    std::lock_guard lock(mutex_);
    Series& s = series(name, help, 'c', labels);
    // Made once: asking again with the same name and labels returns the same counter.
    if (!s.counter) s.counter = std::make_unique<Counter>();
    return *s.counter;
}

// `read` is run by render() with the registry's mutex held, so it must not call back into the
// registry.
void MetricsRegistry::counter(const std::string& name, const std::string& help, const Labels& labels,
                              std::function<uint64_t()> read) {
    std::lock_guard lock(mutex_);
    series(name, help, 'c', labels).count = std::move(read);
}

LatencyHistogram& MetricsRegistry::latency(const std::string& name, const std::string& help, const Labels& labels) {
    std::lock_guard lock(mutex_);
    Series& s = series(name, help, 's', labels);
    if (!s.latency) s.latency = std::make_unique<LatencyHistogram>();
    return *s.latency;
}

void MetricsRegistry::latency(const std::string& name, const std::string& help, const Labels& labels, ReadLatency read) {
    std::lock_guard lock(mutex_);
    series(name, help, 's', labels).readLatency = std::move(read);
}

// Uses the gauge slot for its double but kind 'c', so render() declares a counter and still prints
// the fraction.
void MetricsRegistry::fractionalCounter(const std::string& name, const std::string& help, std::function<double()> read) {
    std::lock_guard lock(mutex_);
    series(name, help, 'c', {}).gauge = std::move(read);
}

void MetricsRegistry::gauge(const std::string& name, const std::string& help, std::function<double()> read) {
    // No lock here: the overload takes the mutex, which is not recursive.
    gauge(name, help, {}, std::move(read));
}

void MetricsRegistry::gauge(const std::string& name, const std::string& help, const Labels& labels,
                            std::function<double()> read) {
    std::lock_guard lock(mutex_);
    series(name, help, 'g', labels).gauge = std::move(read);
}

void MetricsRegistry::rate(const std::string& name, const std::string& help, std::function<uint64_t()> read) {
    std::lock_guard lock(mutex_);
    series(name, help, 'g', {}).rate = std::make_unique<RateMeter>(std::move(read));
}

void MetricsRegistry::tick(double now) {
    std::lock_guard lock(mutex_);
    // lastWindowTick_ starts far in the past, so the first tick takes a snapshot at once.
    const bool step = now - lastWindowTick_ >= kWindowStep;
    if (step) lastWindowTick_ = now;
    for (auto& [name, f] : families_)
        for (auto& [labels, s] : f.series) {
            if (s.rate) s.rate->sample(now);
            if (step && f.kind == 's') {
                // Snapshots are running totals, not differences. Thirteen of them 5 s apart reach
                // back 60 s from the newest.
                s.window.push_back(s.now());
                while (s.window.size() > size_t(kWindowSteps)) s.window.pop_front();
            }
        }
}

std::string MetricsRegistry::render() const {
    std::lock_guard lock(mutex_);
    std::ostringstream out;
    for (auto& [name, f] : families_) {
        out << "# HELP " << name << ' ' << f.help << '\n';
        out << "# TYPE " << name << (f.kind == 'c' ? " counter\n" : f.kind == 'g' ? " gauge\n" : " summary\n");
        for (auto& [labels, s] : f.series) {
            if (f.kind == 'c') {
                // Checked first for the sake of fractionalCounter(), which sets only the gauge.
                if (s.gauge) out << name << labels << ' ' << number(s.gauge()) << '\n';
                else out << name << labels << ' ' << (s.counter ? s.counter->value() : s.count ? s.count() : 0) << '\n';
            } else if (f.kind == 'g') {
                out << name << labels << ' ' << number(s.rate ? s.rate->rate() : s.gauge ? s.gauge() : 0) << '\n';
            } else {
                const LatencySnapshot all = s.now();
                // Until the window is full, nothing has left it: everything since the start is recent.
                LatencySnapshot recent = all;
                // The oldest snapshot holds what was recorded before the window, so taking it away
                // leaves about the last minute.
                if (s.window.size() >= size_t(kWindowSteps)) recent.subtract(s.window.front());
                // Re-open the label set to add the quantile.
                const std::string inner = labels.empty() ? "" : labels.substr(1, labels.size() - 2);
                // For labels {a="1"} the first line starts name{a="1",quantile="0.5"}.
                for (double q : {0.5, 0.99, 0.999}) {
                    const std::string ql = "quantile=\"" + number(q) + "\"";
                    // No observation in the window: no quantile at all (NaN), not a latency of 0.
                    out << name << '{' << inner << (inner.empty() ? "" : ",") << ql << "} "
                        << (recent.count == 0 ? std::string("NaN") : number(recent.quantile(q))) << '\n';
                }
                // Sum and count come from the full totals, since Prometheus derives rates from
                // them and expects them to grow; those of the window would fall.
                out << name << "_sum" << labels << ' ' << number(double(all.sumNanos) / 1e9) << '\n';
                out << name << "_count" << labels << ' ' << all.count << '\n';
            }
        }
    }
    return out.str();
}

}  // namespace qv::services
