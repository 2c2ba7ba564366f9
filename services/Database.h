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
// per SQL text and cached; the SQL texts are our own constants.
class Database {
public:
    static constexpr int kBusyTimeoutMs = 3000;

    // Opens or creates the file and checks it is a sound database. Null with `error` set when it is not.
    static std::unique_ptr<Database> open(const std::string& path, std::string& error);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // A prepared statement for `sql` (a constant of our code); an invalid one when SQLite refuses it.
    Statement prepare(const char* sql);
    // Runs a constant script of several statements (schema migrations).
    bool exec(const char* sql);
    int64_t lastInsertId() const;
    int changes() const;
    std::string lastError() const;
    // Logs what SQLite says went wrong at `where`.
    void noteError(const char* where);

private:
    Database() = default;
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// BEGIN IMMEDIATE … COMMIT; rolls back unless commit() succeeded. Taking the write lock at the start means
// a busy database is waited for here, not halfway through.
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
};

}  // namespace qv::services
