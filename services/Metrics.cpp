#include "services/Metrics.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace qv::services {

namespace {

// Bucket i holds latencies up to 2^(i/4) µs.
int bucketOf(double seconds) {
    const double micros = seconds * 1e6;
    if (!(micros > 1.0)) return 0;
    int i = static_cast<int>(std::ceil(4.0 * std::log2(micros)));
    return i >= LatencyHistogram::kBuckets ? LatencyHistogram::kBuckets - 1 : i;
}

double bucketUpper(int i) { return std::exp2(i / 4.0) / 1e6; }

std::string labelText(const MetricsRegistry::Labels& labels, const std::string& extra = {}) {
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
    if (!extra.empty()) out += (out.empty() ? "" : ",") + extra;
    return out.empty() ? "" : "{" + out + "}";
}

std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

}  // namespace

void LatencyHistogram::record(double seconds) {
    buckets_[bucketOf(seconds)].fetch_add(1, std::memory_order_relaxed);
    count_.fetch_add(1, std::memory_order_relaxed);
    sumMicros_.fetch_add(seconds > 0 ? static_cast<uint64_t>(seconds * 1e6) : 0, std::memory_order_relaxed);
}

double LatencyHistogram::quantile(double q) const {
    uint64_t total = 0;
    std::array<uint64_t, kBuckets> snap;
    for (int i = 0; i < kBuckets; ++i) total += snap[i] = buckets_[i].load(std::memory_order_relaxed);
    if (total == 0) return 0;
    const double rank = q * static_cast<double>(total);
    uint64_t seen = 0;
    for (int i = 0; i < kBuckets; ++i) {
        seen += snap[i];
        if (static_cast<double>(seen) >= rank && snap[i] > 0) return bucketUpper(i);
    }
    return bucketUpper(kBuckets - 1);
}

Counter& MetricsRegistry::counter(const std::string& name, const std::string& help, const Labels& labels) {
    std::lock_guard lock(mutex_);
    Family& f = families_[name];
    f.help = help;
    f.kind = 'c';
    auto& slot = f.counters[labelText(labels)];
    if (!slot) slot = std::make_unique<Counter>();
    return *slot;
}

LatencyHistogram& MetricsRegistry::latency(const std::string& name, const std::string& help, const Labels& labels) {
    std::lock_guard lock(mutex_);
    Family& f = families_[name];
    f.help = help;
    f.kind = 'l';
    auto& slot = f.latencies[labelText(labels)];
    if (!slot) slot = std::make_unique<LatencyHistogram>();
    return *slot;
}

void MetricsRegistry::gauge(const std::string& name, const std::string& help, std::function<double()> read) {
    std::lock_guard lock(mutex_);
    Family& f = families_[name];
    f.help = help;
    f.kind = 'g';
    f.gauge = std::move(read);
}

std::string MetricsRegistry::render() const {
    std::lock_guard lock(mutex_);
    std::ostringstream out;
    for (auto& [name, f] : families_) {
        out << "# HELP " << name << ' ' << f.help << '\n';
        if (f.kind == 'c') {
            out << "# TYPE " << name << " counter\n";
            for (auto& [labels, c] : f.counters) out << name << labels << ' ' << c->value() << '\n';
        } else if (f.kind == 'g') {
            out << "# TYPE " << name << " gauge\n";
            out << name << ' ' << number(f.gauge ? f.gauge() : 0) << '\n';
        } else {
            out << "# TYPE " << name << " summary\n";
            for (auto& [labels, h] : f.latencies) {
                // Re-open the label set to add the quantile.
                const std::string inner = labels.empty() ? "" : labels.substr(1, labels.size() - 2);
                for (double q : {0.5, 0.99, 0.999}) {
                    const std::string ql = "quantile=\"" + number(q) + "\"";
                    out << name << '{' << inner << (inner.empty() ? "" : ",") << ql << "} " << number(h->quantile(q)) << '\n';
                }
                out << name << "_sum" << labels << ' ' << number(h->sum()) << '\n';
                out << name << "_count" << labels << ' ' << h->count() << '\n';
            }
        }
    }
    return out.str();
}

double RateMeter::sample(double now) {
    std::lock_guard lock(mutex_);
    samples_.emplace_back(now, counter_.value());
    while (samples_.size() > 6) samples_.pop_front();
    if (samples_.size() < 2) return 0;
    const auto& [t0, c0] = samples_.front();
    const auto& [t1, c1] = samples_.back();
    return t1 > t0 ? static_cast<double>(c1 - c0) / (t1 - t0) : 0;
}

double RateMeter::rate() const {
    std::lock_guard lock(mutex_);
    if (samples_.size() < 2) return 0;
    const auto& [t0, c0] = samples_.front();
    const auto& [t1, c1] = samples_.back();
    return t1 > t0 ? static_cast<double>(c1 - c0) / (t1 - t0) : 0;
}

}  // namespace qv::services
