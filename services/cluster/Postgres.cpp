#include "services/cluster/Postgres.h"

#include <libpq-fe.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/Debug.h"
#include "services/Schema.h"

namespace qv::services::postgres {

namespace {

// Times any connection of this process found its link to the server gone. A connection that has not
// seen the latest count proves its own link with a round trip before its next use: when the server
// restarted, the others' links are as stale as the one that found out.
std::atomic<uint64_t> linkLosses{0};

int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// `?` and `?N` outside quotes become `$k` and `$N`; `count` receives the highest parameter number.
std::string translate(const char* sql, int& count) {
    std::string out;
    count = 0;
    int next = 0;
    bool quoted = false;
    for (const char* p = sql; *p; ++p) {
        if (*p == '\'') quoted = !quoted;
        if (quoted || *p != '?') {
            out += *p;
            continue;
        }
        int n = 0;
        while (p[1] >= '0' && p[1] <= '9') n = n * 10 + (*++p - '0');
        if (n == 0) n = ++next;
        count = std::max(count, n);
        out += '$' + std::to_string(n);
    }
    return out;
}

// Transaction control runs as plain commands, not prepared.
bool control(const char* sql) {
    for (const char* word : {"BEGIN", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE"})
        if (std::strncmp(sql, word, std::strlen(word)) == 0) return true;
    return false;
}

// Savepoint commands inside a transaction answer nothing the caller needs at once: they wait and go to
// the server in one pipeline with the next statement (or the COMMIT), saving a round trip each. Should
// one fail, the transaction has failed, so the statement after it fails and the COMMIT rolls back.
bool deferrable(const char* sql) {
    return std::strncmp(sql, "SAVEPOINT", 9) == 0 || std::strncmp(sql, "RELEASE", 7) == 0 ||
           std::strncmp(sql, "ROLLBACK TO", 11) == 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class PgDatabase;

class PgStatement final : public Statement::Impl {
public:
    PgStatement(PgDatabase& db, const char* sql, std::string name, std::string text, int params, bool deferred = false)
        : db_(db), sql_(sql), name_(std::move(name)), text_(std::move(text)), values_(params), formats_(params, 0),
          deferred_(deferred) {}
    ~PgStatement() override {
        if (res_) PQclear(res_);
    }

    bool bindInt(int index, int64_t value) override { return set(index, std::to_string(value), 0); }
    bool bindText(int index, std::string_view text) override { return set(index, std::string(text), 0); }
    bool bindBlob(int index, const std::vector<uint8_t>& data) override {
        return set(index, std::string(data.begin(), data.end()), 1);
    }
    bool bindNull(int index) override {
        if (index < 1 || index > int(values_.size())) return false;
        values_[index - 1].reset();
        return true;
    }
    Statement::Step step() override;
    int64_t getInt(int col) const override {
        const char* v = value(col);
        return v ? std::strtoll(v, nullptr, 10) : 0;
    }
    std::string getText(int col) const override {
        const char* v = value(col);
        return v ? std::string(v, size_t(PQgetlength(res_, row_, col))) : std::string();
    }
    std::vector<uint8_t> getBlob(int col) const override {
        // bytea in its text form: \x and two hex digits a byte.
        const char* v = value(col);
        std::vector<uint8_t> out;
        if (!v) return out;
        const size_t n = size_t(PQgetlength(res_, row_, col));
        if (n < 2 || v[0] != '\\' || v[1] != 'x') return out;
        out.reserve((n - 2) / 2);
        for (size_t i = 2; i + 1 < n; i += 2) {
            const int hi = hexValue(v[i]), lo = hexValue(v[i + 1]);
            if (hi < 0 || lo < 0) return {};
            out.push_back(uint8_t(hi * 16 + lo));
        }
        return out;
    }
    bool isNull(int col) const override { return !value(col); }
    void noteBindError() override;

private:
    bool set(int index, std::string v, int format) {
        if (index < 1 || index > int(values_.size())) return false;
        values_[index - 1] = std::move(v);
        formats_[index - 1] = format;
        return true;
    }
    const char* value(int col) const {
        if (!res_ || row_ < 0 || row_ >= rows_ || col < 0 || col >= PQnfields(res_) || PQgetisnull(res_, row_, col))
            return nullptr;
        return PQgetvalue(res_, row_, col);
    }

    PGresult* execute();

    PgDatabase& db_;
    const char* sql_;
    std::string name_;  // the prepared statement; empty: run `text_` as a plain command
    std::string text_;
    std::vector<std::optional<std::string>> values_;
    std::vector<int> formats_;
    PGresult* res_ = nullptr;
    int row_ = -1, rows_ = 0;
    bool ran_ = false;
    bool deferred_ = false;  // a savepoint command, which may go with the next statement
};

class PgDatabase final : public Database {
public:
    ~PgDatabase() override {
        if (conn_) PQfinish(conn_);
    }

    bool open(const std::string& url, std::string& error) {
        url_ = url;
        const char* keys[] = {"dbname", "connect_timeout", "application_name", "keepalives", "keepalives_idle",
                              "keepalives_interval", "keepalives_count", nullptr};
        const char* values[] = {url.c_str(), "3", "qorvex-services", "1", "5", "2", "2", nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            error = "cannot reach PostgreSQL at " + redacted(url) + ": " + (conn_ ? PQerrorMessage(conn_) : "out of memory");
            while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
            return false;
        }
        return settle();
    }

    Engine engine() const override { return Engine::PostgreSQL; }

    Statement prepare(const char* sql) override {
        if (control(sql)) {
            // Ending a transaction goes to the server even over a lost connection: it fails there, and
            // the transaction is over.
            const bool ending = std::strcmp(sql, "COMMIT") == 0 || std::strcmp(sql, "ROLLBACK") == 0;
            if (!ending && !ensure()) return Statement(nullptr);
            return Statement(new PgStatement(*this, sql, "", sql, 0, deferrable(sql)));
        }
        if (!ensure()) return Statement(nullptr);
        const Prepared* p = prepared(sql);
        return p ? Statement(new PgStatement(*this, sql, p->name, "", p->params)) : Statement(nullptr);
    }

    struct Prepared {
        std::string name;
        int params = 0;
    };
    const Prepared* prepared(const char* sql) {
        auto it = cache_.find(sql);
        if (it == cache_.end()) {
            // A statement that fails to parse fails the transaction: the savepoints before it must be
            // there first, so that rolling back to one takes back only its own work.
            const bool first = beginWaits();
            const uint64_t link = reconnects_.load(std::memory_order_relaxed);
            if (!sendDeferred() && !(first && restartTransaction(link) && sendDeferred())) return nullptr;
            int params = 0;
            const std::string text = translate(sql, params);
            const std::string name = "q" + std::to_string(++named_);
            PGresult* r = PQprepare(conn_, name.c_str(), text.c_str(), params, nullptr);
            bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
            if (!ok && reconnectForRetry()) {  // the server restarted since the last statement
                if (r) PQclear(r);
                r = PQprepare(conn_, name.c_str(), text.c_str(), params, nullptr);
                ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
            }
            if (!ok) note(r, "prepare");
            if (r) PQclear(r);
            if (!ok) return nullptr;
            it = cache_.emplace(sql, Prepared{name, params}).first;
        }
        return &it->second;
    }

    // A read outside a transaction that found the connection broken (the server restarted since the
    // last statement) gets one more try on a new connection at once: nothing of it ran.
    bool reconnectForRetry() {
        if (open_ || PQstatus(conn_) == CONNECTION_OK) return false;
        lastTry_ = 0;
        return ensure();
    }

    bool exec(const char* sql) override {
        if (!ensure() || !sendDeferred()) return false;
        PGresult* r = PQexec(conn_, sql);
        const auto st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        const bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
        if (!ok) note(r, "exec");
        if (r) PQclear(r);
        return ok;
    }

    // BEGIN waits too, for the transaction's first statement: a group of one write then costs a round
    // trip less.
    bool begin() override {
        if (open_) return prepare("BEGIN").run();
        if (!ensure()) return false;
        deferred_.assign(1, "BEGIN");
        lost_ = false;
        open_ = true;
        return true;
    }
    int64_t lastInsertId() const override { return -1; }
    int changes() const override { return changes_; }
    bool inTransaction() const override {
        const auto t = conn_ ? PQtransactionStatus(conn_) : PQTRANS_UNKNOWN;
        return open_ || t == PQTRANS_INTRANS || t == PQTRANS_INERROR || t == PQTRANS_ACTIVE;
    }
    std::string lastError() const override { return error_; }
    bool reachable() const override { return conn_ && PQstatus(conn_) == CONNECTION_OK; }
    bool check() override {
        if (!open_) ensure();
        return reachable();
    }
    uint64_t reconnects() const override { return reconnects_.load(std::memory_order_relaxed); }

    // --- for PgStatement ---
    PGconn* conn() { return conn_; }

    // Only while the transaction is sound, as far as the last answer told: in a failed one, RELEASE must
    // fail now (that is how a job learns its writes are not kept) and ROLLBACK TO must run now.
    bool canDefer() const {
        return open_ && !lost_ && (PQtransactionStatus(conn_) == PQTRANS_INTRANS || beginWaits());
    }
    bool beginWaits() const { return !deferred_.empty() && deferred_.front() == "BEGIN"; }

    // A savepoint command held back for the next statement. One that would be taken back unseen is
    // dropped: a RELEASE (or a ROLLBACK TO) of a savepoint with nothing sent since it was set.
    void defer(const std::string& command) {
        const bool bare = !deferred_.empty() && deferred_.back() == "SAVEPOINT nested";
        if (bare && command == "RELEASE nested") deferred_.pop_back();
        else if (!(bare && command == "ROLLBACK TO nested")) deferred_.push_back(command);
    }

    // Runs a prepared statement, or a plain command (`name` empty: `text`), after the savepoint commands
    // held back, all in one round trip. A ROLLBACK makes them moot.
    PGresult* run(const std::string& name, const std::string& text, const std::vector<const char*>& values,
                  const std::vector<int>& lengths, const std::vector<int>& formats) {
        if (name.empty() && (text == "ROLLBACK" || text == "BEGIN")) {
            const bool unsent = beginWaits();
            deferred_.clear();
            lost_ = false;
            // Nothing of the transaction reached the server: there is nothing to roll back.
            if (unsent && text == "ROLLBACK") return PQmakeEmptyPGresult(conn_, PGRES_COMMAND_OK);
        }
        if (lost_ && name.empty() && text == "COMMIT") return nullptr;
        if (deferred_.empty()) {
            if (name.empty()) return PQexec(conn_, text.c_str());
            return PQexecPrepared(conn_, name.c_str(), int(values.size()), values.data(), lengths.data(), formats.data(), 0);
        }
        if (beginWaits()) firstBatch_ = deferred_;
        return pipelined([&] {
            if (name.empty()) return PQsendQueryParams(conn_, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
            return PQsendQueryPrepared(conn_, name.c_str(), int(values.size()), values.data(), lengths.data(),
                                       formats.data(), 0);
        });
    }
    void setChanges(int n) { changes_ = n; }
    // The transaction's first round trip (its BEGIN went with it) failed as the link was gone (`link`:
    // reconnects() before it): nothing of it reached a server that keeps it, so it starts again on a
    // fresh connection, once, and the statement is sent again. False for an error of the statement's own.
    bool restartTransaction(uint64_t link) {
        const bool broken = PQstatus(conn_) != CONNECTION_OK;
        if (!broken && reconnects_.load(std::memory_order_relaxed) == link) return false;
        if (broken) {
            linkLosses.fetch_add(1, std::memory_order_relaxed);
            PQreset(conn_);
            if (PQstatus(conn_) != CONNECTION_OK || !settle()) return false;
            reconnects_.fetch_add(1, std::memory_order_relaxed);
            checked_ = linkLosses.load(std::memory_order_relaxed);
        }
        if (firstBatch_.empty() || firstBatch_.front() != "BEGIN") return false;
        cache_.clear();
        deferred_ = firstBatch_;
        firstBatch_.clear();
        lost_ = false;
        open_ = true;
        Debug::log("Services database: a transaction whose connection was gone starts again on a new one");
        return true;
    }
    // A plain command ran: BEGIN opens a transaction, COMMIT and ROLLBACK end it whatever they answered.
    void ran(const std::string& command, bool ok) {
        if (command == "BEGIN") open_ = ok;
        else if (command == "COMMIT" || command == "ROLLBACK") open_ = false;
    }
    void note(PGresult* r, const char* where) {
        if (conn_ && PQstatus(conn_) != CONNECTION_OK) linkLosses.fetch_add(1, std::memory_order_relaxed);
        const char* msg = r ? PQresultErrorMessage(r) : nullptr;
        error_ = msg && *msg ? msg : (conn_ ? PQerrorMessage(conn_) : "no connection");
        while (!error_.empty() && (error_.back() == '\n' || error_.back() == ' ')) error_.pop_back();
        noteError(where);
    }
    void fail(const std::string& why, const char* where) {
        error_ = why;
        noteError(where);
    }

private:
    // The held-back savepoint commands, and then what `sendLast` sends, in one pipeline. The result is the
    // last one's; when a held-back command failed (the rest are then skipped), that command's error.
    template <class Send>
    PGresult* pipelined(Send sendLast) {
        std::vector<std::string> commands;
        commands.swap(deferred_);
        if (!PQenterPipelineMode(conn_)) {
            lost_ = true;  // the held-back commands are gone: the transaction must not commit
            return nullptr;
        }
        bool sent = true;
        for (const auto& c : commands)
            sent = sent && PQsendQueryParams(conn_, c.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        sent = sent && sendLast() && PQpipelineSync(conn_);
        PGresult* last = nullptr;
        PGresult* failed = nullptr;
        size_t answered = 0;
        if (sent) {
            for (size_t i = 0; i <= commands.size(); ++i, ++answered) {
                PGresult* r = PQgetResult(conn_);
                if (!r) break;  // the connection is gone
                while (PGresult* more = PQgetResult(conn_)) PQclear(more);  // up to this query's end
                if (i == commands.size()) last = r;
                else if (!failed && PQresultStatus(r) == PGRES_FATAL_ERROR) failed = r;
                else PQclear(r);
            }
            while (PGresult* r = PQgetResult(conn_)) {
                const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
                PQclear(r);
                if (sync) break;
            }
        }
        // A connection left halfway through a pipeline is of no more use; the next session starts clean
        // (what this transaction held is rolled back with the old one, and `lost_` keeps it from committing).
        if (!PQexitPipelineMode(conn_)) {
            lost_ = true;
            linkLosses.fetch_add(1, std::memory_order_relaxed);
            PQreset(conn_);
            settleAfterReset();
            reconnects_.fetch_add(1, std::memory_order_relaxed);
        }
        // Unless every command was answered, what the server holds of the transaction is unknown: it must
        // not commit, whatever comes after.
        if (answered <= commands.size()) lost_ = true;
        if (failed) {
            if (last) PQclear(last);
            return failed;
        }
        return last;
    }

    // Sends the held-back savepoint commands on their own, before what cannot go in a pipeline with them.
    bool sendDeferred() {
        if (deferred_.empty()) return true;
        if (beginWaits()) firstBatch_ = deferred_;
        const std::string last = deferred_.back();
        deferred_.pop_back();
        PGresult* r = pipelined([&] { return PQsendQueryParams(conn_, last.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0); });
        const bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok) note(r, "savepoint");
        if (r) PQclear(r);
        return ok;
    }

    void settleAfterReset() {
        const bool lost = lost_;
        if (PQstatus(conn_) == CONNECTION_OK) settle();
        lost_ = lost;
    }

    // Session settings of every connection, the first and each one after a loss.
    bool settle() {
        cache_.clear();
        deferred_.clear();
        lost_ = false;
        PGresult* r = PQexec(conn_, "SET statement_timeout = '15s'; SET lock_timeout = '10s'; SET client_min_messages = warning");
        const bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
        if (r) PQclear(r);
        return ok;
    }

    // A broken connection is opened again, outside a transaction only: a transaction that lost its
    // connection has failed, and whoever runs it must hear so (its statements fail until it is ended),
    // never go on in a new session where each statement would commit on its own.
    bool ensure() {
        if (lost_ && open_) {
            error_ = "the connection to PostgreSQL was lost inside a transaction";
            return false;
        }
        if (PQstatus(conn_) == CONNECTION_OK && (open_ || sound())) return true;
        if (open_) {
            error_ = "the connection to PostgreSQL was lost inside a transaction";
            return false;
        }
        const int64_t now = steadyMs();
        if (now - lastTry_ < kRetryMs) {
            error_ = "PostgreSQL is out of reach";
            return false;
        }
        lastTry_ = now;
        PQreset(conn_);
        if (PQstatus(conn_) != CONNECTION_OK || !settle()) {
            fail(std::string("PostgreSQL is out of reach: ") + PQerrorMessage(conn_), "reconnect");
            return false;
        }
        reconnects_.fetch_add(1, std::memory_order_relaxed);
        checked_ = linkLosses.load(std::memory_order_relaxed);
        Debug::log("Services database: connected to PostgreSQL again");
        return true;
    }

    // Whether an idle connection's link still holds, before it is used outside a transaction. The
    // server says nothing unasked, so something to read now means it closed the connection (a restart,
    // a terminated backend); and after any connection's link broke, this one tries a round trip. A
    // broken one is opened again at once.
    bool sound() {
        const uint64_t losses = linkLosses.load(std::memory_order_relaxed);
        bool prove = checked_ != losses;
        pollfd p{PQsocket(conn_), POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            prove = true;
            PQconsumeInput(conn_);
        }
        bool ok = PQstatus(conn_) == CONNECTION_OK;
        if (ok && prove) {
            PGresult* r = PQexec(conn_, "");
            ok = r && PQresultStatus(r) == PGRES_EMPTY_QUERY && PQstatus(conn_) == CONNECTION_OK;
            if (r) PQclear(r);
        }
        if (ok) {
            checked_ = losses;
            return true;
        }
        linkLosses.fetch_add(1, std::memory_order_relaxed);
        lastTry_ = 0;
        return false;
    }

    std::string url_;
    PGconn* conn_ = nullptr;
    uint64_t checked_ = 0;  // linkLosses when this link was last proven
    std::unordered_map<std::string, Prepared> cache_;
    std::vector<std::string> deferred_;  // savepoint commands for the next round trip
    std::vector<std::string> firstBatch_;  // the BEGIN and savepoints of the transaction's first round trip
    uint64_t named_ = 0;
    int changes_ = 0;
    std::string error_;
    int64_t lastTry_ = 0;
    bool open_ = false;  // BEGIN ran and neither COMMIT nor ROLLBACK since
    bool lost_ = false;  // a pipeline of this transaction went unanswered: it cannot commit
    std::atomic<uint64_t> reconnects_{0};
};

Statement::Step PgStatement::step() {
    if (ran_) {
        if (++row_ < rows_) return Statement::Step::Row;
        return Statement::Step::Done;
    }
    ran_ = true;
    if (deferred_ && db_.canDefer()) {
        db_.defer(text_);
        return Statement::Step::Done;
    }
    const bool outside = !db_.inTransaction();
    const bool first = db_.beginWaits();
    const uint64_t link = db_.reconnects();
    res_ = execute();
    auto st = res_ ? PQresultStatus(res_) : PGRES_FATAL_ERROR;
    if (st == PGRES_FATAL_ERROR && first && db_.restartTransaction(link)) {
        const auto* p = name_.empty() ? nullptr : db_.prepared(sql_);
        if (name_.empty() || p) {
            if (p) name_ = p->name;
            if (res_) PQclear(res_);
            res_ = execute();
            st = res_ ? PQresultStatus(res_) : PGRES_FATAL_ERROR;
        }
    }
    const bool read = std::strncmp(sql_, "SELECT", 6) == 0;
    if (st == PGRES_FATAL_ERROR && outside && read && !name_.empty() && db_.reconnectForRetry()) {
        if (const auto* p = db_.prepared(sql_)) {
            name_ = p->name;
            if (res_) PQclear(res_);
            res_ = execute();
            st = res_ ? PQresultStatus(res_) : PGRES_FATAL_ERROR;
        }
    }
    if (name_.empty()) db_.ran(text_, st == PGRES_COMMAND_OK);
    if (st == PGRES_TUPLES_OK) {
        rows_ = PQntuples(res_);
        db_.setChanges(std::atoi(PQcmdTuples(res_)));
        row_ = 0;
        return rows_ > 0 ? Statement::Step::Row : Statement::Step::Done;
    }
    if (st == PGRES_COMMAND_OK) {
        db_.setChanges(std::atoi(PQcmdTuples(res_)));
        // COMMIT of a transaction that failed earlier answers ROLLBACK, without an error: that is a
        // failure, never a commit.
        if (name_.empty() && text_ == "COMMIT" && std::strcmp(PQcmdStatus(res_), "COMMIT") != 0) {
            db_.fail("the transaction had failed and was rolled back", "commit");
            return Statement::Step::Error;
        }
        return Statement::Step::Done;
    }
    db_.note(res_, "step");
    return Statement::Step::Error;
}

PGresult* PgStatement::execute() {
    std::vector<const char*> values(values_.size());
    std::vector<int> lengths(values_.size());
    for (size_t i = 0; i < values_.size(); ++i) {
        values[i] = values_[i] ? values_[i]->data() : nullptr;
        lengths[i] = values_[i] ? int(values_[i]->size()) : 0;
    }
    return db_.run(name_, text_, values, lengths, formats_);
}

void PgStatement::noteBindError() { db_.fail("a value could not be bound", "bind"); }

}  // namespace

std::string redacted(const std::string& url) {
    const auto scheme = url.find("://");
    const auto at = url.find('@', scheme == std::string::npos ? 0 : scheme + 3);
    if (scheme == std::string::npos || at == std::string::npos) return url;
    const auto colon = url.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at) return url;
    return url.substr(0, colon) + ":***" + url.substr(at);
}

std::unique_ptr<Database> connect(const std::string& url, std::string& error) {
    auto db = std::make_unique<PgDatabase>();
    if (!db->open(url, error)) return nullptr;
    return db;
}

bool migrate(Database& db, std::string& error) { return Schema::migrate(db, Schema::Dialect::PostgreSQL, error); }

std::unique_ptr<StorageThreads> openStorage(const std::string& url, std::string& error, ServiceCore::Options options,
                                            StorageThreads::Config config) {
    if (!options.clock) options.clock = systemClock();
    return StorageThreads::open(
        [&](bool writer, std::string& e) -> std::unique_ptr<ServiceCore> {
            auto db = connect(url, e);
            if (!db) return nullptr;
            if (writer && !migrate(*db, e)) return nullptr;
            constexpr auto pg = Schema::Dialect::PostgreSQL;
            if (const int v = Schema::currentVersion(*db); !writer && (v < Schema::latestVersion(pg) || !Schema::readable(pg, v))) {
                e = redacted(url) + ": the schema is not one this build reads (" + std::to_string(v) + ")";
                return nullptr;
            }
            return ServiceCore::over(std::move(db), options);
        },
        error, config);
}

}  // namespace qv::services::postgres
