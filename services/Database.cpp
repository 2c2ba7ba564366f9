#include "services/Database.h"

#include <sqlite3.h>

#include "engine/Debug.h"

namespace qv::services {

std::unique_ptr<Database> Database::open(const std::string& path, std::string& error) {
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
    {
        Statement check = d->prepare("PRAGMA quick_check");
        // "ok", or one line per problem found; the first few say enough.
        std::string verdict;
        for (int i = 0; i < 4 && check.step() == Statement::Step::Row; ++i)
            verdict += (verdict.empty() ? "" : " ") + check.getText(0);
        if (verdict != "ok") {
            error = path + " is damaged: " + (verdict.empty() ? d->lastError() : verdict);
            return nullptr;
        }
    }
    return d;
}

Database::~Database() {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    if (db_) sqlite3_close_v2(db_);
}

Statement Database::prepare(const char* sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return Statement(*this, it->second);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        noteError("prepare");
        if (stmt) sqlite3_finalize(stmt);
        return Statement(*this, nullptr);
    }
    cache_[sql] = stmt;
    return Statement(*this, stmt);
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

std::string Database::lastError() const { return db_ ? sqlite3_errmsg(db_) : "no database"; }

void Database::noteError(const char* where) {
    Debug::logWarning(std::string("Services database ") + where + ": " + lastError());
}

Transaction::Transaction(Database& db) : db_(db) { begun_ = db_.prepare("BEGIN IMMEDIATE").run(); }

Transaction::~Transaction() {
    if (begun_ && !done_) db_.prepare("ROLLBACK").run();
}

bool Transaction::commit() {
    if (!begun_ || done_) return false;
    done_ = db_.prepare("COMMIT").run();
    return done_;
}

}  // namespace qv::services
