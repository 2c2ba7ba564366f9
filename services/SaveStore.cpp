#include "services/SaveStore.h"

#include "services/Database.h"
#include "services/TextRules.h"

namespace qv::services {

namespace {

struct Row {
    int64_t game = 0;
    SaveCopy original;
    std::optional<SaveCopy> unmerged;
    int64_t basedOn = 0;
};

// The stored copy and any conflict, or none when the game does not exist; `failed` on a database error.
std::optional<Row> load(Database& db, int64_t account, std::string_view name, bool& failed) {
    failed = false;
    Statement q = db.prepare(
        "SELECT g.id, g.version, g.copy, g.data, g.modified_ms, c.copy, c.based_on, c.data, c.modified_ms "
        "FROM saved_games g LEFT JOIN save_conflicts c ON c.game = g.id WHERE g.account = ? AND g.name = ?");
    q.bind(1, account).bind(2, name);
    const auto st = q.step();
    if (st != Statement::Step::Row) {
        failed = st == Statement::Step::Error;
        return std::nullopt;
    }
    Row r;
    r.game = q.getInt(0);
    r.original.meta = {std::string(name), q.getInt(2), q.getInt(1), q.getInt(4), 0};
    r.original.data = q.getBlob(3);
    r.original.meta.size = r.original.data.size();
    if (!q.isNull(5)) {
        SaveCopy u;
        u.meta = {std::string(name), q.getInt(5), q.getInt(6), q.getInt(8), 0};
        u.data = q.getBlob(7);
        u.meta.size = u.data.size();
        r.basedOn = q.getInt(6);
        r.unmerged = std::move(u);
    }
    return r;
}

// What a commit needs to know of the stored game, without its data: one statement.
struct Sizes {
    int64_t game = 0;
    int64_t version = 0;
    int64_t originalBytes = 0;
    bool conflict = false;
    int64_t unmergedBytes = 0;
    int64_t held = 0;  // the account's saved games with their conflict copies
    int64_t copy = 0;  // PostgreSQL: the new copy's id, drawn from the sequence in the same statement
};

// The same on both engines, but that PostgreSQL also draws the copy id (one round trip less).
constexpr const char* kSizes =
    "SELECT g.id, g.version, LENGTH(g.data), c.game, LENGTH(c.data), "
    "(SELECT COALESCE(SUM(LENGTH(data)), 0) FROM saved_games WHERE account = ?1) + "
    "(SELECT COALESCE(SUM(LENGTH(x.data)), 0) FROM save_conflicts x JOIN saved_games y ON y.id = x.game "
    "WHERE y.account = ?1) "
    "FROM saved_games g LEFT JOIN save_conflicts c ON c.game = g.id WHERE g.account = ?1 AND g.name = ?2";
constexpr const char* kSizesAndCopy =
    "SELECT g.id, g.version, LENGTH(g.data), c.game, LENGTH(c.data), "
    "(SELECT COALESCE(SUM(LENGTH(data)), 0) FROM saved_games WHERE account = ?1) + "
    "(SELECT COALESCE(SUM(LENGTH(x.data)), 0) FROM save_conflicts x JOIN saved_games y ON y.id = x.game "
    "WHERE y.account = ?1), nextval(pg_get_serial_sequence('save_copy_ids', 'id')) "
    "FROM saved_games g LEFT JOIN save_conflicts c ON c.game = g.id WHERE g.account = ?1 AND g.name = ?2";

std::optional<Sizes> sizes(Database& db, int64_t account, std::string_view name, bool& failed) {
    failed = false;
    const bool pg = db.engine() == Database::Engine::PostgreSQL;
    Statement q = db.prepare(pg ? kSizesAndCopy : kSizes);
    q.bind(1, account).bind(2, name);
    const auto st = q.step();
    if (st != Statement::Step::Row) {
        failed = st == Statement::Step::Error;
        return std::nullopt;
    }
    Sizes z;
    z.game = q.getInt(0);
    z.version = q.getInt(1);
    z.originalBytes = q.getInt(2);
    z.conflict = !q.isNull(3);
    z.unmergedBytes = z.conflict ? q.getInt(4) : 0;
    z.held = q.getInt(5);
    if (pg) z.copy = q.getInt(6);
    return z;
}

}  // namespace

int64_t SaveStore::newCopyId() {
    // AUTOINCREMENT (a sequence on PostgreSQL) never hands out an id twice, even after the row is gone, so a stale copy id can
    // never name a newer copy.
    int64_t id = 0;
    if (db_.engine() == Database::Engine::PostgreSQL) {  // the sequence itself, in one statement
        Statement q = db_.prepare("SELECT nextval(pg_get_serial_sequence('save_copy_ids', 'id'))");
        return q.step() == Statement::Step::Row ? q.getInt(0) : 0;
    }
    {
        Statement ins = db_.prepare("INSERT INTO save_copy_ids DEFAULT VALUES RETURNING id");
        if (ins.step() != Statement::Step::Row) return 0;
        id = ins.getInt(0);
    }
    if (!db_.prepare("DELETE FROM save_copy_ids WHERE id = ?").bind(1, id).run()) return 0;
    return id;
}

Result<OpenedSave> SaveStore::open(std::string_view accountId, std::string_view name) {
    if (!TextRules::key(name)) return Result<OpenedSave>::fail(Status::Invalid);
    auto account = accounts_.rowId(accountId);
    if (!account) return Result<OpenedSave>::fail(Status::NotFound);
    bool failed = false;
    auto row = load(db_, *account, name, failed);
    if (failed) return Result<OpenedSave>::fail(Status::StorageError);
    if (!row) {
        Transaction tx(db_);
        if (!tx.ok() || !accounts_.lockForWrite(*account)) return Result<OpenedSave>::fail(Status::StorageError);
        Statement n = db_.prepare("SELECT COUNT(*) FROM saved_games WHERE account = ?");
        n.bind(1, *account);
        if (n.step() != Statement::Step::Row) return Result<OpenedSave>::fail(Status::StorageError);
        if (n.getInt(0) >= limits_.saveSlots) return Result<OpenedSave>::fail(Status::QuotaExceeded);
        const int64_t copy = newCopyId();
        // DO NOTHING: another process may have made it between our read and the write lock.
        if (copy == 0 ||
            !db_.prepare("INSERT INTO saved_games(account, name, version, copy, data, modified_ms) "
                         "VALUES (?, ?, 0, ?, ?, ?) ON CONFLICT(account, name) DO NOTHING")
                 .bind(1, *account)
                 .bind(2, name)
                 .bind(3, copy)
                 .bindBlob(4, {})
                 .bind(5, clock_())
                 .run() ||
            !tx.commit())
            return Result<OpenedSave>::fail(Status::StorageError);
        row = load(db_, *account, name, failed);
        if (!row) return Result<OpenedSave>::fail(Status::StorageError);
    }
    return {Status::Ok, OpenedSave{std::move(row->original), std::move(row->unmerged)}};
}

Result<SaveMeta> SaveStore::commit(std::string_view accountId, std::string_view name, int64_t basedOnVersion,
                                   const Bytes& data) {
    if (!TextRules::key(name) || basedOnVersion < 0) return Result<SaveMeta>::fail(Status::Invalid);
    if (data.size() > kMaxBytes) return Result<SaveMeta>::fail(Status::TooLarge);
    // The account's row, locked, then what is stored: two statements before the write. Never one: a
    // statement that waited for the lock would read the game as it was before the lock's holder wrote.
    Transaction tx(db_);
    if (!tx.ok()) return Result<SaveMeta>::fail(Status::StorageError);
    bool failed = false;
    auto account = accounts_.lockedRowId(accountId, failed);
    if (failed) return Result<SaveMeta>::fail(Status::StorageError);
    if (!account) return Result<SaveMeta>::fail(Status::NotFound);
    auto row = sizes(db_, *account, name, failed);
    if (failed) return Result<SaveMeta>::fail(Status::StorageError);
    if (!row) return Result<SaveMeta>::fail(Status::NotFound);
    const int64_t stored = row->version;
    if (basedOnVersion > stored) return Result<SaveMeta>::fail(Status::Invalid);

    // The copy written replaces the stored one or the unmerged one; the quota counts what is left after.
    const bool straight = basedOnVersion == stored && !row->conflict;
    const int64_t replaced = straight ? row->originalBytes : row->unmergedBytes;
    if (row->held - replaced + static_cast<int64_t>(data.size()) > limits_.saveBytes)
        return Result<SaveMeta>::fail(Status::QuotaExceeded);

    const int64_t copy = row->copy ? row->copy : newCopyId();
    const int64_t now = clock_();
    if (copy == 0) return Result<SaveMeta>::fail(Status::StorageError);
    if (straight) {
        SaveMeta m{std::string(name), copy, stored + 1, now, data.size()};
        if (!db_.prepare("UPDATE saved_games SET version = ?, copy = ?, data = ?, modified_ms = ? WHERE id = ?")
                 .bind(1, m.version)
                 .bind(2, m.copyId)
                 .bindBlob(3, data)
                 .bind(4, now)
                 .bind(5, row->game)
                 .run() ||
            !tx.commit())
            return Result<SaveMeta>::fail(Status::StorageError);
        return {Status::Ok, m};
    }
    // A stale commit, or any commit while a conflict waits: the newest such copy is the one offered.
    SaveMeta m{std::string(name), copy, basedOnVersion, now, data.size()};
    if (!db_.prepare("INSERT INTO save_conflicts(game, copy, based_on, data, modified_ms) VALUES (?, ?, ?, ?, ?) "
                     "ON CONFLICT(game) DO UPDATE SET copy = excluded.copy, based_on = excluded.based_on, "
                     "data = excluded.data, modified_ms = excluded.modified_ms")
             .bind(1, row->game)
             .bind(2, copy)
             .bind(3, basedOnVersion)
             .bindBlob(4, data)
             .bind(5, now)
             .run() ||
        !tx.commit())
        return Result<SaveMeta>::fail(Status::StorageError);
    return {Status::Conflict, m};
}

Result<SaveMeta> SaveStore::resolve(std::string_view accountId, std::string_view name, int64_t chosenCopyId) {
    if (!TextRules::key(name)) return Result<SaveMeta>::fail(Status::Invalid);
    auto account = accounts_.rowId(accountId);
    if (!account) return Result<SaveMeta>::fail(Status::NotFound);
    Transaction tx(db_);
    if (!tx.ok() || !accounts_.lockForWrite(*account)) return Result<SaveMeta>::fail(Status::StorageError);
    bool failed = false;
    auto row = load(db_, *account, name, failed);
    if (failed) return Result<SaveMeta>::fail(Status::StorageError);
    if (!row || !row->unmerged) return Result<SaveMeta>::fail(Status::NotFound);
    const SaveCopy* chosen = nullptr;
    if (chosenCopyId == row->original.meta.copyId) chosen = &row->original;
    else if (chosenCopyId == row->unmerged->meta.copyId) chosen = &*row->unmerged;
    else return Result<SaveMeta>::fail(Status::NotFound);

    // The choice is a new version either way, so a commit based on the time before it conflicts again.
    const int64_t copy = newCopyId();
    if (copy == 0) return Result<SaveMeta>::fail(Status::StorageError);
    SaveMeta m{std::string(name), copy, row->original.meta.version + 1, clock_(), chosen->data.size()};
    if (!db_.prepare("UPDATE saved_games SET version = ?, copy = ?, data = ?, modified_ms = ? WHERE id = ?")
             .bind(1, m.version)
             .bind(2, m.copyId)
             .bindBlob(3, chosen->data)
             .bind(4, m.modifiedMs)
             .bind(5, row->game)
             .run() ||
        !db_.prepare("DELETE FROM save_conflicts WHERE game = ?").bind(1, row->game).run() || !tx.commit())
        return Result<SaveMeta>::fail(Status::StorageError);
    return {Status::Ok, m};
}

}  // namespace qv::services
