#include "services/Database.h"

#include <sqlite3.h>

#include "engine/Debug.h"

namespace qv::services {

std::unique_ptr<Database> Database::open(const std::string& path, std::string& error, bool check) {
    std::unique_ptr<Database> d(new Database());
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &d->db_, flags, nullptr) != SQLITE_OK) {
        error = "cannot open " + path + ": " + (d->db_ ? sqlite3_errmsg(d->db_) : "out of memory");
        return nullptr;
    }
    sqlite3_extended_result_codes(d->db_, 1);
    sqlite3_busy_timeout(d->db_, kBusyTimeoutMs);
    // The first statements read the header, so a file that is not a database fails here.
    if (!d->exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;")) {
        error = path + " is not a usable database: " + d->lastError();
        return nullptr;
    }
    if (check) {
        Statement quick = d->prepare("PRAGMA quick_check");
        // "ok", or one line per problem found; the first few say enough.
        std::string verdict;
        for (int i = 0; i < 4 && quick.step() == Statement::Step::Row; ++i)
            verdict += (verdict.empty() ? "" : " ") + quick.getText(0);
        if (verdict != "ok") {
            error = path + " is damaged: " + (verdict.empty() ? d->lastError() : verdict);
            return nullptr;
        }
    }
    return d;
}

Database::~Database() {
    for (auto& [sql, c] : cache_) sqlite3_finalize(c.stmt);
    if (db_) sqlite3_close_v2(db_);
}

Statement Database::prepare(const char* sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end() && !it->second.inUse) {
        it->second.inUse = true;
        return Statement(*this, it->second.stmt, &it->second.inUse);
    }
    // A second user of a statement still being stepped gets one of its own, finalized after use.
    const bool keep = it == cache_.end();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, keep ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr) != SQLITE_OK) {
        noteError("prepare");
        if (stmt) sqlite3_finalize(stmt);
        return Statement(*this, nullptr);
    }
    if (!keep) return Statement(*this, stmt);
    Cached& c = cache_[sql];
    c = {stmt, true};
    return Statement(*this, stmt, &c.inUse);
}

bool Database::exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        Debug::logWarning(std::string("Services database: ") + (msg ? msg : "exec failed"));
        sqlite3_free(msg);
        return false;
    }
    return true;
}

int64_t Database::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

int Database::changes() const { return sqlite3_changes(db_); }

bool Database::inTransaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

std::string Database::lastError() const { return db_ ? sqlite3_errmsg(db_) : "no database"; }

void Database::noteError(const char* where) {
    Debug::logWarning(std::string("Services database ") + where + ": " + lastError());
}

Transaction::Transaction(Database& db) : db_(db), nested_(db.inTransaction()) {
    begun_ = db_.prepare(nested_ ? "SAVEPOINT nested" : "BEGIN IMMEDIATE").run();
}

Transaction::~Transaction() {
    if (!begun_ || done_) return;
    if (!nested_) {
        db_.prepare("ROLLBACK").run();
        return;
    }
    // An error may have ended the outer transaction already; then there is nothing left to undo.
    if (db_.inTransaction()) {
        db_.prepare("ROLLBACK TO nested").run();
        db_.prepare("RELEASE nested").run();
    }
}

bool Transaction::commit() {
    if (!begun_ || done_) return false;
    done_ = db_.prepare(nested_ ? "RELEASE nested" : "COMMIT").run();
    return done_;
}

}  // namespace qv::services
