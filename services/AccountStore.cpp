#include "services/AccountStore.h"

#include "services/Database.h"
#include "services/SecureRandom.h"
#include "services/TextRules.h"

namespace qv::services {

namespace {
constexpr size_t kIdBytes = 8;

Account readAccount(const Statement& q) { return {q.getText(0), q.getText(1), q.getText(2), q.getInt(3)}; }
}  // namespace

Result<Account> AccountStore::create(std::string_view rawName, std::string_view rawEmail) {
    auto name = TextRules::playerName(rawName);
    if (!name) return Result<Account>::fail(Status::Invalid);
    std::optional<std::string> email;
    if (rawEmail.find_first_not_of(" \t") != std::string_view::npos) {
        email = TextRules::email(rawEmail);
        if (!email) return Result<Account>::fail(Status::Invalid);
    }
    auto id = SecureRandom::hex(kIdBytes);
    if (!id) return Result<Account>::fail(Status::StorageError);

    Account a{*id, *name, email ? *email : *id + "@" + kLocalMailDomain, clock_()};
    const Avatar pic = AvatarPainter::paint(a.id);
    Transaction tx(db_);
    if (!tx.ok()) return Result<Account>::fail(Status::StorageError);
    int64_t row = 0;
    {
        Statement ins = db_.prepare("INSERT INTO accounts(public_id, name, email, created_ms) VALUES (?, ?, ?, ?) RETURNING id");
        ins.bind(1, a.id).bind(2, a.name).bind(3, a.email).bind(4, a.createdMs);
        if (ins.step() != Statement::Step::Row) return Result<Account>::fail(Status::StorageError);
        row = ins.getInt(0);
    }
    if (!db_.prepare("INSERT INTO avatars(account, width, height, rgba) VALUES (?, ?, ?, ?)")
             .bind(1, row)
             .bind(2, static_cast<int64_t>(pic.width))
             .bind(3, static_cast<int64_t>(pic.height))
             .bindBlob(4, pic.rgba)
             .run() ||
        !tx.commit())
        return Result<Account>::fail(Status::StorageError);
    return {Status::Ok, a};
}

Result<Account> AccountStore::find(std::string_view id) {
    Statement q = db_.prepare("SELECT public_id, name, email, created_ms FROM accounts WHERE public_id = ?");
    q.bind(1, id);
    switch (q.step()) {
        case Statement::Step::Row: return {Status::Ok, readAccount(q)};
        case Statement::Step::Done: return Result<Account>::fail(Status::NotFound);
        default: return Result<Account>::fail(Status::StorageError);
    }
}

Result<Account> AccountStore::oldest() {
    Statement q = db_.prepare("SELECT public_id, name, email, created_ms FROM accounts ORDER BY id LIMIT 1");
    switch (q.step()) {
        case Statement::Step::Row: return {Status::Ok, readAccount(q)};
        case Statement::Step::Done: return Result<Account>::fail(Status::NotFound);
        default: return Result<Account>::fail(Status::StorageError);
    }
}

Result<Avatar> AccountStore::avatar(std::string_view id) {
    Statement q = db_.prepare(
        "SELECT v.width, v.height, v.rgba FROM avatars v JOIN accounts a ON a.id = v.account WHERE a.public_id = ?");
    q.bind(1, id);
    const auto st = q.step();
    if (st == Statement::Step::Error) return Result<Avatar>::fail(Status::StorageError);
    if (st == Statement::Step::Done) return Result<Avatar>::fail(Status::NotFound);
    Avatar a{static_cast<int>(q.getInt(0)), static_cast<int>(q.getInt(1)), q.getBlob(2)};
    // A picture whose size disagrees with its pixels is not handed out.
    if (a.width <= 0 || a.height <= 0 || a.width > 512 || a.height > 512 ||
        a.rgba.size() != static_cast<size_t>(a.width) * a.height * 4)
        return Result<Avatar>::fail(Status::StorageError);
    return {Status::Ok, std::move(a)};
}

bool AccountStore::lockForWrite(int64_t row) {
    // SQLite's transactions hold the whole file's write lock already. On PostgreSQL, nodes write at once:
    // the account's row lock makes read-then-write steps of one account (a save commit based on a
    // version, a quota, steps of an achievement) take their turns. NO KEY UPDATE leaves the foreign-key
    // checks of other tables' inserts free.
    if (db_.engine() == Database::Engine::SQLite) return true;
    Statement q = db_.prepare("SELECT id FROM accounts WHERE id = ? FOR NO KEY UPDATE");
    q.bind(1, row);
    return q.step() == Statement::Step::Row;
}

std::optional<int64_t> AccountStore::lockedRowId(std::string_view id, bool& failed) {
    failed = false;
    if (db_.engine() == Database::Engine::SQLite) return rowId(id);
    Statement q = db_.prepare("SELECT id FROM accounts WHERE public_id = ? FOR NO KEY UPDATE");
    q.bind(1, id);
    const auto st = q.step();
    failed = st == Statement::Step::Error;
    if (st != Statement::Step::Row) return std::nullopt;
    return q.getInt(0);
}

std::optional<int64_t> AccountStore::rowId(std::string_view id) {
    Statement q = db_.prepare("SELECT id FROM accounts WHERE public_id = ?");
    q.bind(1, id);
    if (q.step() != Statement::Step::Row) return std::nullopt;
    return q.getInt(0);
}

}  // namespace qv::services
