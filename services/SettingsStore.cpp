#include "services/SettingsStore.h"

#include "services/Database.h"
#include "services/TextRules.h"

namespace qv::services {

namespace {

bool reserved(std::string_view key) { return key.substr(0, SettingsStore::kBanPrefix.size()) == SettingsStore::kBanPrefix; }

}  // namespace

Result<int64_t> SettingsStore::get(std::string_view key) {
    if (!TextRules::key(key)) return Result<int64_t>::fail(Status::Invalid);
    if (reserved(key)) return Result<int64_t>::fail(Status::NotFound);
    Statement q = db_.prepare("SELECT value FROM settings WHERE key = ?");
    q.bind(1, key);
    const auto st = q.step();
    if (st == Statement::Step::Error) return Result<int64_t>::fail(Status::StorageError);
    if (st == Statement::Step::Done) return Result<int64_t>::fail(Status::NotFound);
    return {Status::Ok, q.getInt(0)};
}

Status SettingsStore::set(std::string_view key, int64_t value) {
    if (!TextRules::key(key) || reserved(key)) return Status::Invalid;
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

Result<std::vector<std::pair<std::string, int64_t>>> SettingsStore::list() {
    using Out = Result<std::vector<std::pair<std::string, int64_t>>>;
    Statement q = db_.prepare("SELECT key, value FROM settings ORDER BY key");
    Out out{Status::Ok, {}};
    for (;;) {
        const auto st = q.step();
        if (st == Statement::Step::Error) return Out::fail(Status::StorageError);
        if (st == Statement::Step::Done) return out;
        std::string key = q.getText(0);
        if (!reserved(key)) out.value.emplace_back(std::move(key), q.getInt(1));
    }
}

std::optional<std::string> SettingsStore::banForm(std::string_view name) {
    auto n = TextRules::playerName(name);
    if (!n) return std::nullopt;
    for (char& c : *n)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return std::string(kBanPrefix) + *n;  // at most 4 + 24 x 4 bytes: a key
}

Status SettingsStore::ban(std::string_view name, int64_t atMs) {
    auto key = banForm(name);
    if (!key) return Status::Invalid;
    Transaction tx(db_);
    if (!tx.ok() || !db_.prepare("INSERT INTO settings(key, value) VALUES (?, ?) ON CONFLICT(key) DO NOTHING")
                         .bind(1, *key)
                         .bind(2, atMs)
                         .run() ||
        !tx.commit())
        return Status::StorageError;
    return Status::Ok;
}

Status SettingsStore::unban(std::string_view name) {
    auto key = banForm(name);
    if (!key) return Status::Invalid;
    if (!banned(name).value) return Status::NotFound;
    Transaction tx(db_);
    if (!tx.ok() || !db_.prepare("DELETE FROM settings WHERE key = ?").bind(1, *key).run() || !tx.commit()) return Status::StorageError;
    return Status::Ok;
}

Result<bool> SettingsStore::banned(std::string_view name) {
    auto key = banForm(name);
    if (!key) return {Status::Ok, false};
    Statement q = db_.prepare("SELECT 1 FROM settings WHERE key = ?");
    q.bind(1, *key);
    const auto st = q.step();
    if (st == Statement::Step::Error) return Result<bool>::fail(Status::StorageError);
    return {Status::Ok, st == Statement::Step::Row};
}

Result<std::vector<std::string>> SettingsStore::bans() {
    using Out = Result<std::vector<std::string>>;
    // substr rather than a range or LIKE: PostgreSQL's collations may order or match punctuation otherwise.
    Statement q = db_.prepare("SELECT key FROM settings WHERE substr(key, 1, 4) = 'ban:' ORDER BY key");
    Out out{Status::Ok, {}};
    for (;;) {
        const auto st = q.step();
        if (st == Statement::Step::Error) return Out::fail(Status::StorageError);
        if (st == Statement::Step::Done) return out;
        out.value.push_back(q.getText(0).substr(kBanPrefix.size()));
    }
}

}  // namespace qv::services
