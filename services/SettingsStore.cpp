#include "services/SettingsStore.h"

#include "services/Database.h"
#include "services/TextRules.h"

namespace qv::services {

Result<int64_t> SettingsStore::get(std::string_view key) {
    if (!TextRules::key(key)) return Result<int64_t>::fail(Status::Invalid);
    Statement q = db_.prepare("SELECT value FROM settings WHERE key = ?");
    q.bind(1, key);
    const auto st = q.step();
    if (st == Statement::Step::Error) return Result<int64_t>::fail(Status::StorageError);
    if (st == Statement::Step::Done) return Result<int64_t>::fail(Status::NotFound);
    return {Status::Ok, q.getInt(0)};
}

Status SettingsStore::set(std::string_view key, int64_t value) {
    if (!TextRules::key(key)) return Status::Invalid;
    Transaction tx(db_);
    if (!tx.ok() || !db_.prepare("INSERT INTO settings(key, value) VALUES (?, ?) "
                                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
                         .bind(1, key)
                         .bind(2, value)
                         .run() ||
        !tx.commit())
        return Status::StorageError;
    return Status::Ok;
}

}  // namespace qv::services
