#include "services/ServiceStorage.h"

#include "services/Database.h"

#include <algorithm>

#include "engine/Debug.h"
#include "services/Metrics.h"

namespace qv::services {

thread_local const char* StorageWorkName::current_ = nullptr;

void InlineStorage::read(Job job) { job(core_); }

void InlineStorage::write(Job job, Done done) {
    bool committed = false;
    {
        Transaction tx(core_.database());
        if (tx.ok()) {
            job(core_);
            committed = tx.commit();
        }
    }
    done(committed);
}

}  // namespace qv::services

namespace qv::services {

std::unique_ptr<StorageThreads> StorageThreads::open(const std::string& path, std::string& error,
                                                     ServiceCore::Options options) {
    return open(path, error, std::move(options), Config{});
}

std::unique_ptr<StorageThreads> StorageThreads::open(const std::string& path, std::string& error,
                                                     ServiceCore::Options options, Config config) {
    if (!options.clock) options.clock = systemClock();
    return open(
        [&](bool writer, std::string& e) {
            return writer ? ServiceCore::open(path, e, options) : ServiceCore::openShared(path, e, options);
        },
        error, config);
}

std::unique_ptr<StorageThreads> StorageThreads::open(const OpenCore& openCore, std::string& error, Config config) {
    std::unique_ptr<StorageThreads> s(new StorageThreads());
    s->config_ = config;
    s->config_.readers = std::max(1, config.readers);
    s->config_.maxGroup = std::max<size_t>(1, config.maxGroup);
    s->writer_ = openCore(true, error);
    if (!s->writer_) return nullptr;
    for (int i = 0; i < s->config_.readers; ++i) {
        auto r = openCore(false, error);
        if (!r) return nullptr;
        s->readers_.push_back(std::move(r));
    }
    return s;
}

void StorageThreads::start() {
    std::lock_guard lock(mutex_);
    if (!threads_.empty()) return;
    threads_.emplace_back([this] { writerLoop(); });
    for (auto& r : readers_) threads_.emplace_back([this, core = r.get()] { readerLoop(*core); });
}

StorageThreads::~StorageThreads() {
    if (writer_) start();  // what is queued still runs, also when the threads never started
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

const StorageThreads::Timers* StorageThreads::timers(bool write) {
    if (!metrics_) return nullptr;
    const char* name = StorageWorkName::current();
    std::lock_guard lock(timersMutex_);
    Timers& t = timers_[{name, write}];
    if (!t.wait) {
        const MetricsRegistry::Labels labels = {{"kind", write ? "write" : "read"}, {"op", name ? name : "other"}};
        t.wait = &metrics_->latency("qorvex_storage_wait_seconds", "Time store work waits in the queue for a storage thread", labels);
        t.run = &metrics_->latency("qorvex_storage_run_seconds",
                                   "Time store work runs; for a write, its group's transaction up to the commit", labels);
        t.name = name;
    }
    return &t;
}

uint64_t StorageThreads::reconnects() const {
    uint64_t n = writer_->database().reconnects();
    for (const auto& r : readers_) n += r->database().reconnects();
    return n;
}

void StorageThreads::read(Job job) {
    const Timers* t = timers(false);
    const int64_t at = t ? steadyNanos() : 0;
    {
        std::lock_guard lock(mutex_);
        reads_.push_back({std::move(job), at, t});
        ++submitted_;
    }
    wake_.notify_all();
}

void StorageThreads::write(Job job, Done done) {
    const Timers* t = timers(true);
    const int64_t at = t ? steadyNanos() : 0;
    {
        std::lock_guard lock(mutex_);
        writes_.push_back({std::move(job), std::move(done), at, t});
        ++submitted_;
    }
    wake_.notify_all();
}

void StorageThreads::flush() {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [&] { return finished_ == submitted_; });
}

uint64_t StorageThreads::pending() const {
    std::lock_guard lock(mutex_);
    return submitted_ - finished_;
}

StorageThreads::Stats StorageThreads::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void StorageThreads::finished(uint64_t n) {
    {
        std::lock_guard lock(mutex_);
        finished_ += n;
    }
    drained_.notify_all();
}

void StorageThreads::readerLoop(ServiceCore& core) {
    for (;;) {
        Read read;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return !reads_.empty() || stopping_; });
            if (reads_.empty()) return;
            read = std::move(reads_.front());
            reads_.pop_front();
            ++stats_.reads;
        }
        const int64_t began = read.timers ? steadyNanos() : 0;
        try {
            StorageWorkName name(read.timers ? read.timers->name : nullptr);
            read.job(core);
        } catch (const std::exception& e) {
            Debug::logWarning(std::string("Services storage: a read failed: ") + e.what());
        }
        if (read.timers) {
            read.timers->wait->recordNanos(began - read.at);
            read.timers->run->recordNanos(steadyNanos() - began);
        }
        finished(1);
    }
}

void StorageThreads::writerLoop() {
    Database& db = writer_->database();
    for (;;) {
        std::vector<Write> group;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return !writes_.empty() || stopping_; });
            if (writes_.empty()) return;
            const size_t n = std::min(writes_.size(), config_.maxGroup);
            group.reserve(n);
            for (size_t i = 0; i < n; ++i) {
                group.push_back(std::move(writes_.front()));
                writes_.pop_front();
            }
            ++stats_.groups;
        }
        const int64_t began = metrics_ ? steadyNanos() : 0;
        // Each write is a savepoint of the group's transaction (Transaction nests), so a write that fails
        // takes back only its own changes. An error that ends the whole transaction (a full disk, say)
        // ends the group there: what ran is reported failed, the rest waits for the next group.
        // The job runs in a savepoint of its own too, so that a statement of it that fails outside a
        // store's transaction (PostgreSQL then refuses everything until a rollback) costs only that job.
        size_t ran = 0;
        bool committed = false;
        if (db.begin()) {
            while (ran < group.size() && db.inTransaction()) {
                try {
                    StorageWorkName name(group[ran].timers ? group[ran].timers->name : nullptr);
                    Transaction own(db);
                    group[ran].job(*writer_);
                    if (own.ok()) own.commit();
                } catch (const std::exception& e) {
                    Debug::logWarning(std::string("Services storage: a write failed: ") + e.what());
                }
                ++ran;
            }
            committed = db.inTransaction() && db.prepare("COMMIT").run();
            if (!committed && db.inTransaction()) db.prepare("ROLLBACK").run();
        } else {
            ran = group.size();  // the write lock could not be had: every write of the group fails
        }
        reachable_.store(db.reachable(), std::memory_order_relaxed);
        if (ran < group.size()) {
            std::lock_guard lock(mutex_);
            for (size_t i = group.size(); i-- > ran;) writes_.push_front(std::move(group[i]));
            group.resize(ran);
        }
        {
            std::lock_guard lock(mutex_);
            if (committed) ++stats_.committed;
            stats_.writes += ran;
        }
        const int64_t ended = metrics_ ? steadyNanos() : 0;
        for (auto& w : group) {
            if (!w.timers) continue;
            w.timers->wait->recordNanos(began - w.at);
            w.timers->run->recordNanos(ended - began);
        }
        for (auto& w : group) {
            StorageWorkName name(w.timers ? w.timers->name : nullptr);
            if (w.done) w.done(committed);
        }
        finished(ran);
    }
}

}  // namespace qv::services
