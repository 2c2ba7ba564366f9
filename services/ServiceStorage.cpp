#include "services/ServiceStorage.h"

#include "services/Database.h"

namespace qv::services {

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
