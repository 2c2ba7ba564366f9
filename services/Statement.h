#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace qv::services {

class Database;

// One use of a prepared statement: bind, step, read columns. Values are always bound, never spliced into
// the SQL. On destruction a cached statement is reset and handed back for its next use; one of its own
// (`inUse` null) is finalized.
class Statement {
public:
    enum class Step { Row, Done, Error };

    Statement(Database& db, sqlite3_stmt* stmt, bool* inUse = nullptr) : db_(&db), stmt_(stmt), inUse_(inUse) {}
    Statement(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    bool valid() const { return stmt_ != nullptr; }

    // Parameters count from 1, as in SQLite.
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bindBlob(int index, const std::vector<uint8_t>& data);
    Statement& bindNull(int index);

    Step step();
    // Steps a statement that returns no rows; false on error.
    bool run();

    int64_t getInt(int col) const;
    std::string getText(int col) const;
    std::vector<uint8_t> getBlob(int col) const;
    bool isNull(int col) const;

private:
    Database* db_;
    sqlite3_stmt* stmt_;
    bool* inUse_;  // the cache's flag; null when this statement is ours alone
    bool bindFailed_ = false;
};

}  // namespace qv::services
