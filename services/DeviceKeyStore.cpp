/*
 * Issues one random key per account and later checks a presented key against the stored hash.
 * Issuing and checking both hash the key's hex text, not the bytes it stands for, so the two must
 * stay alike.
 */
#include "services/DeviceKeyStore.h"

#include "services/Database.h"
#include "services/SecureRandom.h"
#include "services/Sha256.h"

namespace qv::services {

namespace {
bool wellFormed(std::string_view key) {
    // Two hex digits per byte make 64 characters. Upper case is refused, since it would hash
    // differently anyway.
    if (key.size() != DeviceKeyStore::kKeyBytes * 2) return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}
}  // namespace

Result<std::string> DeviceKeyStore::issue(std::string_view accountId) {
    auto row = accounts_.rowId(accountId);
    if (!row) return Result<std::string>::fail(Status::NotFound);
    auto key = SecureRandom::hex(kKeyBytes);
    if (!key) return Result<std::string>::fail(Status::StorageError);
    Transaction tx(db_);
    if (!tx.ok() || !db_.prepare("INSERT INTO device_keys(account, key_hash) VALUES (?, ?) "
                                 "ON CONFLICT(account) DO UPDATE SET key_hash = excluded.key_hash")
                         .bind(1, *row)
                         .bind(2, Sha256::hex(*key))
                         .run() ||
        !tx.commit())
        return Result<std::string>::fail(Status::StorageError);
    // The plain key leaves only after the commit, so a caller never holds one that was not stored.
    return {Status::Ok, *key};
}

Status DeviceKeyStore::check(std::string_view accountId, std::string_view key) {
    // A malformed key is turned away before the database is asked.
    if (!wellFormed(key)) return Status::NotFound;
    Statement q = db_.prepare(
        "SELECT k.key_hash FROM device_keys k JOIN accounts a ON a.id = k.account WHERE a.public_id = ?");
    q.bind(1, accountId);
    const auto st = q.step();
    if (st == Statement::Step::Error) return Status::StorageError;
    if (st == Statement::Step::Done) return Status::NotFound;
    return sameBytes(q.getText(0), Sha256::hex(key)) ? Status::Ok : Status::NotFound;
}

}  // namespace qv::services
