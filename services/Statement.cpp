#include "services/Statement.h"

#include <sqlite3.h>

#include "services/Database.h"

namespace qv::services {

Statement::Statement(Statement&& o) noexcept
    : db_(o.db_), stmt_(o.stmt_), inUse_(o.inUse_), bindFailed_(o.bindFailed_) {
    o.stmt_ = nullptr;
    o.inUse_ = nullptr;
}

Statement::~Statement() {
    if (!stmt_) return;
    if (!inUse_) {
        sqlite3_finalize(stmt_);
        return;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *inUse_ = false;
}

Statement& Statement::bind(int index, int64_t value) {
    if (stmt_ && sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) bindFailed_ = true;
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    if (stmt_ && sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        bindFailed_ = true;
    return *this;
}

Statement& Statement::bindBlob(int index, const std::vector<uint8_t>& data) {
    // A zero-length blob must still be a blob, not NULL: SQLite takes a null pointer as NULL.
    static const uint8_t empty = 0;
    const void* p = data.empty() ? &empty : data.data();
    if (stmt_ && sqlite3_bind_blob64(stmt_, index, p, data.size(), SQLITE_TRANSIENT) != SQLITE_OK) bindFailed_ = true;
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (stmt_ && sqlite3_bind_null(stmt_, index) != SQLITE_OK) bindFailed_ = true;
    return *this;
}

Statement::Step Statement::step() {
    if (!stmt_ || bindFailed_) {
        db_->noteError("bind");
        return Step::Error;
    }
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return Step::Row;
    if (rc == SQLITE_DONE) return Step::Done;
    db_->noteError("step");
    return Step::Error;
}

bool Statement::run() { return step() == Step::Done; }

int64_t Statement::getInt(int col) const { return stmt_ ? sqlite3_column_int64(stmt_, col) : 0; }

std::string Statement::getText(int col) const {
    if (!stmt_) return {};
    const auto* p = sqlite3_column_text(stmt_, col);
    const int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

std::vector<uint8_t> Statement::getBlob(int col) const {
    if (!stmt_) return {};
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
    const int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

bool Statement::isNull(int col) const { return !stmt_ || sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

}  // namespace qv::services
