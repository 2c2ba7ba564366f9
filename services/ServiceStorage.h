#pragma once
#include <functional>

#include "services/ServiceCore.h"

namespace qv::services {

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
    // Returns once everything handed in so far has run and been acknowledged.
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

}  // namespace qv::services
