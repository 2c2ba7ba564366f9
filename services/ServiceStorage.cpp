#include "services/ServiceStorage.h"

#include <sys/resource.h>
#include <unistd.h>

#include "services/Database.h"

#include <algorithm>

#include "engine/Debug.h"
#include "services/Metrics.h"

namespace qv::services {

thread_local const char* StorageWorkName::current_ = nullptr;
thread_local StorageClass StorageWorkName::kind_ = StorageClass::Foreground;

void InlineStorage::read(Job job) { job(core_); }

void InlineStorage::write(Job job, Done done) {
    // Stays false when the transaction could not begin, in which case the job is skipped but done
    // still runs.
    bool committed = false;
    {
        Transaction tx(core_.database());
        if (tx.ok()) {
            job(core_);
            committed = tx.commit();
        }
    }
    // Called after the block has ended the transaction, so done does not run inside it.
    done(committed);
}

}  // namespace qv::services

namespace qv::services {

namespace {

// How much nicer a writer runs a group of background work than the storage's own priority.
constexpr int kBackgroundNice = 10;

// A writer thread's CPU priority. Only a thread that may come back to its own priority goes nicer: an
// unprivileged one (RLIMIT_NICE 0, the default) could not, and would leave sign-ins at the lower one.
class WriterPriority {
public:
    WriterPriority() : tid_(::gettid()) {
        errno = 0;
        base_ = ::getpriority(PRIO_PROCESS, id_t(tid_));
        if (errno) return;
        now_ = base_;
        rlimit r{};
        // RLIMIT_NICE n lets a thread go down to niceness 20 - n.
        reversible_ = ::geteuid() == 0 || (::getrlimit(RLIMIT_NICE, &r) == 0 && (r.rlim_cur == RLIM_INFINITY || 20 - int(r.rlim_cur) <= base_));
    }
    void set(StorageClass kind) {
        const int want = kind == StorageClass::Background && reversible_ ? std::min(19, base_ + kBackgroundNice) : base_;
        if (want != now_ && ::setpriority(PRIO_PROCESS, id_t(tid_), want) == 0) now_ = want;
    }

private:
    pid_t tid_;
    int base_ = 0, now_ = 0;
    bool reversible_ = false;
};

}  // namespace

std::unique_ptr<StorageThreads> StorageThreads::open(const std::string& path, std::string& error,
                                                     ServiceCore::Options options) {
    return open(path, error, std::move(options), Config{});
}

std::unique_ptr<StorageThreads> StorageThreads::open(const std::string& path, std::string& error,
                                                     ServiceCore::Options options, Config config) {
    // Set before the lambda below uses options, so the writer's core and the readers' cores get
    // the same clock.
    if (!options.clock) options.clock = systemClock();
    config.writers = 1;  // one file, one write lock: a second writer would only wait for the first
    return open(
        [&](bool writer, std::string& e) {
            return writer ? ServiceCore::open(path, e, options) : ServiceCore::openShared(path, e, options);
        },
        error, config);
}

std::unique_ptr<StorageThreads> StorageThreads::open(const OpenCore& openCore, std::string& error, Config config) {
    std::unique_ptr<StorageThreads> s(new StorageThreads());
    s->config_ = config;
    // The lower bounds matter: with no writers, writeFor() would divide by zero, and with maxGroup
    // 0 a writer would take empty groups forever.
    s->config_.readers = std::max(1, config.readers);
    s->config_.writers = std::max(1, config.writers);
    s->config_.maxGroup = std::max<size_t>(1, config.maxGroup);
    for (int i = 0; i < s->config_.writers; ++i) {
        auto w = std::make_unique<Writer>();
        // Only the first writer is opened with true, and before any other core; for a database
        // file that is ServiceCore::open, and the readers follow with openShared.
        w->core = openCore(i == 0, error);
        if (!w->core) return nullptr;
        s->writers_.push_back(std::move(w));
    }
    for (int i = 0; i < s->config_.readers; ++i) {
        auto r = openCore(false, error);
        if (!r) return nullptr;
        s->readers_.push_back(std::move(r));
    }
    return s;
}

void StorageThreads::start() {
    std::lock_guard lock(mutex_);
    // A second call does nothing, which lets the destructor call start() whether or not the owner
    // did.
    if (!threads_.empty()) return;
    for (auto& w : writers_) threads_.emplace_back([this, w = w.get()] { writerLoop(*w); });
    for (auto& r : readers_) threads_.emplace_back([this, core = r.get()] { readerLoop(*core); });
}

StorageThreads::~StorageThreads() {
    // writers_ is empty only when open() failed on its first core; then there is nothing to run.
    if (!writers_.empty()) start();  // what is queued still runs, also when the threads never started
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a thread between testing its condition and going to sleep
        // cannot miss it. The loops return only once their queue is empty.
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& w : writers_) w->wake.notify_all();
    for (auto& t : threads_) t.join();
}

// Must run on the submitting thread, since the work name is thread-local. The pointer returned is
// kept in queued jobs and used without the lock, so entries of timers_ must not move when others
// are added.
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
    uint64_t n = 0;
    for (const auto& w : writers_) n += w->core->database().reconnects();
    for (const auto& r : readers_) n += r->database().reconnects();
    return n;
}

void StorageThreads::read(Job job) {
    const Timers* t = timers(false);
    const int64_t at = t ? steadyNanos() : 0;
    {
        std::lock_guard lock(mutex_);
        reads_.push_back({std::move(job), at, t, Debug::RequestScope::current(), StorageWorkName::currentClass()});
        ++submitted_;
    }
    wake_.notify_all();
}

void StorageThreads::enqueue(Writer& w, Job job, Done done) {
    const Timers* t = timers(true);
    const int64_t at = t ? steadyNanos() : 0;
    {
        std::lock_guard lock(mutex_);
        w.queue.push_back({std::move(job), std::move(done), at, t, Debug::RequestScope::current(), StorageWorkName::currentClass()});
        ++submitted_;
    }
    w.wake.notify_one();
}

void StorageThreads::write(Job job, Done done) { enqueue(*writers_.front(), std::move(job), std::move(done)); }

// Equal keys reach the same writer, so their jobs run in the order they were queued. With one
// writer the remainder is 0 and this equals write().
void StorageThreads::writeFor(const std::string& key, Job job, Done done) {
    Writer& w = *writers_[std::hash<std::string>{}(key) % writers_.size()];
    enqueue(w, std::move(job), std::move(done));
}

// Also waits for work submitted meanwhile. A job or done callback must not call it: its own job
// counts as finished only after it returns.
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

void StorageThreads::noteLink(bool& up, bool now) {
    if (up == now) return;
    up = now;
    down_.fetch_add(now ? -1 : 1, std::memory_order_relaxed);
}

void StorageThreads::readerLoop(ServiceCore& core) {
    bool up = true;
    for (;;) {
        Read read;
        {
            std::unique_lock lock(mutex_);
            // An idle connection tests its link now and then, so a broken one shows (and is opened again)
            // before work finds it.
            while (!wake_.wait_for(lock, kIdleCheck, [&] { return !reads_.empty() || stopping_; })) {
                lock.unlock();
                noteLink(up, core.database().check());
                lock.lock();
            }
            if (reads_.empty()) return;
            read = std::move(reads_.front());
            reads_.pop_front();
            ++stats_.reads;
        }
        const int64_t began = read.timers ? steadyNanos() : 0;
        try {
            StorageWorkName name(read.timers ? read.timers->name : nullptr, read.kind);
            const Debug::RequestScope named(std::move(read.request));
            read.job(core);
        } catch (const std::exception& e) {
            Debug::logWarning(std::string("Services storage: a read failed: ") + e.what());
        }
        if (read.timers) {
            read.timers->wait->recordNanos(began - read.at);
            read.timers->run->recordNanos(steadyNanos() - began);
        }
        noteLink(up, core.database().reachable());
        finished(1);
    }
}

void StorageThreads::writerLoop(Writer& w) {
    ServiceCore& core = *w.core;
    Database& db = core.database();
    bool up = true;
    WriterPriority priority;
    for (;;) {
        std::vector<Write> group;
        {
            std::unique_lock lock(mutex_);
            while (!w.wake.wait_for(lock, kIdleCheck, [&] { return !w.queue.empty() || stopping_; })) {
                lock.unlock();
                noteLink(up, db.check());
                lock.lock();
            }
            if (w.queue.empty()) return;
            const size_t n = std::min(w.queue.size(), config_.maxGroup);
            group.reserve(n);
            for (size_t i = 0; i < n; ++i) {
                group.push_back(std::move(w.queue.front()));
                w.queue.pop_front();
            }
            ++stats_.groups;
        }
        const bool background = std::all_of(group.begin(), group.end(), [](const Write& g) { return g.kind == StorageClass::Background; });
        priority.set(background ? StorageClass::Background : StorageClass::Foreground);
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
                    StorageWorkName name(group[ran].timers ? group[ran].timers->name : nullptr, group[ran].kind);
                    const Debug::RequestScope named(group[ran].request);
                    Transaction own(db);
                    group[ran].job(core);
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
        noteLink(up, db.reachable());
        if (ran < group.size()) {
            std::lock_guard lock(mutex_);
            for (size_t i = group.size(); i-- > ran;) w.queue.push_front(std::move(group[i]));
            group.resize(ran);
        }
        {
            std::lock_guard lock(mutex_);
            if (committed) ++stats_.committed;
            stats_.writes += ran;
        }
        const int64_t ended = metrics_ ? steadyNanos() : 0;
        for (auto& g : group) {
            if (!g.timers) continue;
            g.timers->wait->recordNanos(began - g.at);
            g.timers->run->recordNanos(ended - began);
        }
        for (auto& g : group) {
            StorageWorkName name(g.timers ? g.timers->name : nullptr, g.kind);
            const Debug::RequestScope named(std::move(g.request));
            if (g.done) g.done(committed);
        }
        finished(ran);
    }
}

}  // namespace qv::services
