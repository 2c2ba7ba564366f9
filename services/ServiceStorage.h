#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/Database.h"
#include "services/ServiceCore.h"

namespace qv::services {

class LatencyHistogram;
class MetricsRegistry;

// How store work may wait. A writer commits a group of only background work (saves, scores, match
// records) at a lower CPU priority, so that on a node whose cores are busy it takes what the event loops
// leave; a group with foreground work (what lets players in: sign-ups, sign-ins) runs at the storage's own.
enum class StorageClass : uint8_t { Foreground, Background };

// The name store work is counted under in the storage latency metrics (the request it serves) and its
// class. Set around the hand-in (ServiceProtocol) and, on the storage threads, while a job and its `done`
// run, so that work handed in from there counts as the same request. Names are static strings; none:
// "other", in the foreground.
class StorageWorkName {
public:
    explicit StorageWorkName(const char* name, StorageClass kind = StorageClass::Foreground)
        : saved_(current_), savedKind_(kind_) {
        current_ = name;
        kind_ = kind;
    }
    ~StorageWorkName() {
        current_ = saved_;
        kind_ = savedKind_;
    }
    StorageWorkName(const StorageWorkName&) = delete;
    StorageWorkName& operator=(const StorageWorkName&) = delete;
    static const char* current() { return current_; }
    static StorageClass currentClass() { return kind_; }

private:
    const char* saved_;
    StorageClass savedKind_;
    static thread_local const char* current_;
    static thread_local StorageClass kind_;
};

// Where the protocol's store work runs. Reads get a core of their own; writes run inside a transaction
// and learn afterwards whether it committed. `done` and read jobs may run on any thread.
class ServiceStorage {
public:
    using Job = std::function<void(ServiceCore&)>;
    using Done = std::function<void(bool committed)>;

    virtual ~ServiceStorage() = default;
    virtual void read(Job job) = 0;
    // `job` runs inside a transaction (it may share it with other writes); `done(true)` only once the
    // transaction committed, `done(false)` when it did not: then nothing the job wrote was kept.
    virtual void write(Job job, Done done) = 0;
    // The same for a write of one account (`key`, its id). Writes of one key keep their order; writes of
    // different keys may commit on different connections at once. Unkeyed writes keep their order too.
    virtual void writeFor(const std::string& key, Job job, Done done) {
        (void)key;
        write(std::move(job), std::move(done));
    }
    // Returns once nothing handed in is left to run or to acknowledge. Not from inside a job or `done`.
    virtual void flush() = 0;
    // The options the cores were opened with (clock, limits).
    virtual const ServiceCore::Options& options() const = 0;
};

// Runs every job at once on the caller's thread, one transaction per write: the embedded client, tools
// and tests.
class InlineStorage : public ServiceStorage {
public:
    explicit InlineStorage(ServiceCore& core) : core_(core) {}
    void read(Job job) override;
    void write(Job job, Done done) override;
    void flush() override {}
    const ServiceCore::Options& options() const override { return core_.options(); }

private:
    ServiceCore& core_;
};

// Database work on threads of its own, so that no event loop waits for the disk. A writer commits the
// writes queued meanwhile together, in one transaction (group commit: one sync for many saves); each
// write is a savepoint of it, so one that fails leaves the others in. Readers have connections of their
// own and read what is committed (WAL). Work is taken in the order it was handed in, per kind.
// A server engine may have several writers, each with a connection and a queue of its own: a keyed write
// goes to the writer its key hashes to, so an account's writes stay in turn on one connection and never
// wait for another writer's open transaction to let go of the account's row; unkeyed writes all go to
// the first writer. SQLite has one writer (the file has one write lock).
class StorageThreads : public ServiceStorage {
public:
    struct Config {
        int readers = 2;
        int writers = 1;        // writing connections (SQLite: always 1)
        size_t maxGroup = 256;  // writes in one transaction at most
    };
    struct Stats {
        uint64_t groups = 0;     // transactions tried
        uint64_t committed = 0;  // ... and committed
        uint64_t writes = 0;
        uint64_t reads = 0;
    };

    // Opens the writer's core (checks and migrates the file) and the readers'; null with `error` set when
    // the file cannot be used. Threads start with start().
    static std::unique_ptr<StorageThreads> open(const std::string& path, std::string& error,
                                                ServiceCore::Options options, Config config);
    static std::unique_ptr<StorageThreads> open(const std::string& path, std::string& error,
                                                ServiceCore::Options options);
    // The same over cores of another engine (PostgreSQL, services/cluster): `openCore(true)` is the
    // first writer's, which checks and migrates; the other writers' and the readers' come after it.
    using OpenCore = std::function<std::unique_ptr<ServiceCore>(bool writer, std::string& error)>;
    static std::unique_ptr<StorageThreads> open(const OpenCore& openCore, std::string& error, Config config);
    // Finishes everything queued, then stops the threads.
    ~StorageThreads() override;

    // The first writer's core, for loading content before start().
    ServiceCore& core() { return *writers_.front()->core; }
    void start();

    void read(Job job) override;
    void write(Job job, Done done) override;
    void writeFor(const std::string& key, Job job, Done done) override;
    void flush() override;
    const ServiceCore::Options& options() const override { return writers_.front()->core->options(); }
    Stats stats() const;
    // Writes and reads handed in and not yet finished (the storage queue's depth).
    uint64_t pending() const;
    // Whether the database answers on every connection, as far as the last use or test of each told (a
    // file always does; a server may be out of reach, or have restarted and left links to open again).
    bool reachable() const { return down_.load(std::memory_order_relaxed) == 0; }
    // Times a connection of the writer or a reader was opened again after it broke.
    uint64_t reconnects() const;
    Database::Engine engine() const { return writers_.front()->core->database().engine(); }
    // Times each piece of work waits in the queue and runs (for a write: its group's transaction up to
    // the commit), by kind (read, write) and request, into `registry` from now on. Before start().
    void setMetrics(MetricsRegistry* registry) { metrics_ = registry; }

private:
    struct Timers {
        LatencyHistogram* wait = nullptr;
        LatencyHistogram* run = nullptr;
        const char* name = nullptr;
    };
    struct Write {
        Job job;
        Done done;
        int64_t at = 0;  // handed in (steadyNanos)
        const Timers* timers = nullptr;
        std::string request;  // Debug::RequestScope of the hand-in, for the lines the job logs
        StorageClass kind = StorageClass::Foreground;
    };
    struct Read {
        Job job;
        int64_t at = 0;
        const Timers* timers = nullptr;
        std::string request;
        StorageClass kind = StorageClass::Foreground;  // of the work it hands in
    };
    struct Writer {
        std::unique_ptr<ServiceCore> core;
        std::deque<Write> queue;
        std::condition_variable wake;  // work queued, or stopping
    };
    const Timers* timers(bool write);
    StorageThreads() = default;
    void enqueue(Writer& w, Job job, Done done);
    void writerLoop(Writer& w);
    void readerLoop(ServiceCore& core);
    void finished(uint64_t n);

    std::vector<std::unique_ptr<Writer>> writers_;
    std::vector<std::unique_ptr<ServiceCore>> readers_;
    Config config_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;     // reads queued, or stopping
    std::condition_variable drained_;  // work finished
    std::deque<Read> reads_;
    uint64_t submitted_ = 0, finished_ = 0;
    bool stopping_ = false;
    Stats stats_;
    std::vector<std::thread> threads_;
    std::atomic<int> down_{0};  // connections whose link is down
    // Each storage thread keeps whether its own connection is up (`up`), and the count of those down.
    void noteLink(bool& up, bool now);
    static constexpr auto kIdleCheck = std::chrono::seconds(1);

    MetricsRegistry* metrics_ = nullptr;
    std::mutex timersMutex_;  // never held with mutex_
    std::map<std::pair<const char*, bool>, Timers> timers_;
};

}  // namespace qv::services
