#pragma once
#include <unordered_map>
#include <memory>
#include <string>

#include "services/Statement.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qv::services {

// One SQLite database file, opened in WAL mode with foreign keys on and a busy timeout, so a second
// process (the server and a tool, say) waits briefly instead of failing. Statements are prepared once
// per SQL text and cached; the SQL texts are our own constants. One thread at a time uses a Database;
// other threads open their own on the same file.
class Database {
public:
    static constexpr int kBusyTimeoutMs = 3000;

    // Opens or creates the file and checks it is a sound database. Null with `error` set when it is not.
    // `check` false skips the integrity check (a second connection to a file already checked).
    static std::unique_ptr<Database> open(const std::string& path, std::string& error, bool check = true);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // A prepared statement for `sql` (a constant of our code); an invalid one when SQLite refuses it.
    // The cached one while nobody else steps it, otherwise a fresh one of its own (a nested query over
    // the same text).
    Statement prepare(const char* sql);
    // Runs a constant script of several statements (schema migrations).
    bool exec(const char* sql);
    int64_t lastInsertId() const;
    int changes() const;
    // Whether a transaction is open (Transaction then nests as a savepoint).
    bool inTransaction() const;
    std::string lastError() const;
    // Logs what SQLite says went wrong at `where`.
    void noteError(const char* where);

private:
    Database() = default;
    friend class Statement;
    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
    };
    sqlite3* db_ = nullptr;
    // Node-based: a Statement keeps a pointer to its entry's flag.
    std::unordered_map<std::string, Cached> cache_;
};

// BEGIN IMMEDIATE … COMMIT; rolls back unless commit() succeeded. Taking the write lock at the start means
// a busy database is waited for here, not halfway through. Inside an open transaction (a group of writes
// committed together) it is a savepoint instead: commit() releases it, and without commit() its writes
// are rolled back while the outer transaction goes on.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool ok() const { return begun_; }
    bool commit();

private:
    Database& db_;
    bool begun_ = false;
    bool done_ = false;
    bool nested_ = false;
};

}  // namespace qv::services
