#include "services/Schema.h"

#include <algorithm>

#include "services/Database.h"

namespace qv::services {

namespace {

// One version of the schema: its number in each engine (several of SQLite's may make one of
// PostgreSQL's, which began later; 0: not in that engine), and its SQL with the tokens of kWords.
struct Migration {
    int sqlite;
    int postgres;
    const char* sql;
};

// Append new migrations at the end, numbered one past the last in each engine; never edit one that has
// shipped. Each only adds (tables, columns that may be empty or have a default, indexes), so that the
// build before it runs on it too (Schema.h).
const Migration kMigrations[] = {
    // Accounts, sessions, saved games, achievements, leaderboards, settings.
    {1, 1, R"sql(
    CREATE TABLE accounts(
        id {key},
        public_id TEXT NOT NULL UNIQUE,
        name TEXT NOT NULL,
        email TEXT NOT NULL,
        created_ms {int64} NOT NULL);
    CREATE TABLE avatars(
        account {int64} PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
        width INTEGER NOT NULL,
        height INTEGER NOT NULL,
        rgba {bytes} NOT NULL);
    CREATE TABLE sessions(
        token_hash TEXT PRIMARY KEY,
        account {int64} NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        created_ms {int64} NOT NULL);
    CREATE INDEX sessions_by_account ON sessions(account);

    CREATE TABLE save_copy_ids(id {counter});
    CREATE TABLE saved_games(
        id {key},
        account {int64} NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        version {int64} NOT NULL,
        copy {int64} NOT NULL,
        data {bytes} NOT NULL,
        modified_ms {int64} NOT NULL,
        UNIQUE(account, name));
    CREATE TABLE save_conflicts(
        game {int64} PRIMARY KEY REFERENCES saved_games(id) ON DELETE CASCADE,
        copy {int64} NOT NULL,
        based_on {int64} NOT NULL,
        data {bytes} NOT NULL,
        modified_ms {int64} NOT NULL);

    CREATE TABLE achievements(
        id TEXT PRIMARY KEY,
        title TEXT NOT NULL,
        description TEXT NOT NULL,
        total_steps INTEGER NOT NULL,
        position INTEGER NOT NULL);
    CREATE TABLE achievement_progress(
        account {int64} NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        achievement TEXT NOT NULL REFERENCES achievements(id) ON DELETE CASCADE,
        steps INTEGER NOT NULL,
        unlocked_ms {int64},
        PRIMARY KEY(account, achievement));

    CREATE TABLE leaderboards(
        id TEXT PRIMARY KEY,
        title TEXT NOT NULL,
        position INTEGER NOT NULL);
    CREATE TABLE scores(
        leaderboard TEXT NOT NULL REFERENCES leaderboards(id) ON DELETE CASCADE,
        account {int64} NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        score {int64} NOT NULL,
        submitted_ms {int64} NOT NULL,
        PRIMARY KEY(leaderboard, account));
    CREATE INDEX scores_by_rank ON scores(leaderboard, score DESC, submitted_ms, account);

    CREATE TABLE settings(key TEXT PRIMARY KEY, value {int64} NOT NULL);
    INSERT INTO settings(key, value) VALUES ('normal', 18), ('hard', 5);
    )sql"},
    // The server's device keys (rooms and relayed messages live in the server's memory only).
    {2, 1, R"sql(
    CREATE TABLE device_keys(
        account {int64} PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
        key_hash TEXT NOT NULL);
    )sql"},
    // The least and the best possible score of each board (NULL: no bound but the 64-bit range).
    {3, 1, R"sql(
    ALTER TABLE leaderboards ADD COLUMN min_score {int64} NOT NULL DEFAULT 0;
    ALTER TABLE leaderboards ADD COLUMN max_score {int64};
    )sql"},
    // Sessions found by account and age (a sign-in drops its account's expired ones without reading
    // the live ones), and by age alone (the sweep of expired sessions).
    {4, 2, R"sql(
    CREATE INDEX sessions_by_account_age ON sessions(account, created_ms);
    DROP INDEX sessions_by_account;
    CREATE INDEX sessions_by_age ON sessions(created_ms);
    )sql"},
    // The rate limits that guard accounts (sign-ups, failed sign-ins), kept across restarts.
    {5, 3, R"sql(
    CREATE TABLE rate_buckets(key TEXT PRIMARY KEY, full_ms {int64} NOT NULL);
    CREATE INDEX rate_buckets_by_full ON rate_buckets(full_ms);
    )sql"},
    // The server's daily challenge, one attempt per account and day (lines: "guess:correct:misplaced,...").
    {6, 4, R"sql(
    CREATE TABLE daily_attempts(
        account {int64} NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        day TEXT NOT NULL,
        lines TEXT NOT NULL,
        started_ms {int64} NOT NULL,
        ended_ms {int64},
        won {int64} NOT NULL,
        PRIMARY KEY(account, day));
    )sql"},
    // Refereed duels (players by account id, both hidden numbers, the guesses as JSON, the outcome).
    {7, 5, R"sql(
    CREATE TABLE matches(
        id TEXT PRIMARY KEY,
        node TEXT NOT NULL,
        player1 TEXT NOT NULL,
        player2 TEXT NOT NULL,
        number1 TEXT NOT NULL,
        number2 TEXT NOT NULL,
        started_ms {int64} NOT NULL,
        ended_ms {int64} NOT NULL,
        outcome TEXT NOT NULL,
        winner TEXT NOT NULL,
        reason TEXT NOT NULL,
        guesses TEXT NOT NULL);
    CREATE INDEX matches_by_player1 ON matches(player1, started_ms);
    CREATE INDEX matches_by_player2 ON matches(player2, started_ms);
    CREATE INDEX matches_running ON matches(node) WHERE outcome = 'running';
    )sql"},
    // Ratings (Glicko-2, services/Glicko2.h) from refereed duels, in thousandths (rating, deviation) and
    // billionths (volatility); and the "Ranked" board they are listed on, written by the server only.
    {8, 6, R"sql(
    CREATE TABLE ratings(
        account {int64} PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
        rating_milli {int64} NOT NULL,
        deviation_milli {int64} NOT NULL,
        volatility_nano {int64} NOT NULL,
        games {int64} NOT NULL,
        updated_ms {int64} NOT NULL);
    INSERT INTO leaderboards(id, title, position, min_score, max_score) VALUES ('Ranked', 'Ranked', 1000, 0, NULL)
        ON CONFLICT(id) DO NOTHING;
    )sql"},
};

// The words the engines spell differently.
struct Word {
    const char* token;
    const char* sqlite;
    const char* postgres;
};
const Word kWords[] = {
    {"{key}", "INTEGER PRIMARY KEY", "BIGSERIAL PRIMARY KEY"},                // a row id the database hands out
    {"{counter}", "INTEGER PRIMARY KEY AUTOINCREMENT", "BIGSERIAL PRIMARY KEY"},  // the same, never handed out twice
    {"{int64}", "INTEGER", "BIGINT"},
    {"{bytes}", "BLOB", "BYTEA"},
};

constexpr const char* kVersionTable = "CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)";
// Any number of our own: the key of the advisory lock that makes migrating PostgreSQL nodes take turns.
constexpr const char* kPostgresLock = "SELECT pg_advisory_lock(7361002)";
constexpr const char* kPostgresUnlock = "SELECT pg_advisory_unlock(7361002)";

int numberIn(Schema::Dialect d, const Migration& m) { return d == Schema::Dialect::SQLite ? m.sqlite : m.postgres; }

}  // namespace

int Schema::latestVersion(Dialect d) {
    int latest = 0;
    for (const Migration& m : kMigrations) latest = std::max(latest, numberIn(d, m));
    return latest;
}

bool Schema::readable(Dialect d, int version) { return version >= 0 && version <= latestVersion(d) + 1; }

int Schema::currentVersion(Database& db) {
    Statement q = db.prepare("SELECT MAX(version) FROM schema_version");
    if (q.step() != Statement::Step::Row) return -1;
    return q.isNull(0) ? 0 : static_cast<int>(q.getInt(0));
}

std::string Schema::migration(Dialect d, int version) {
    std::string sql;
    for (const Migration& m : kMigrations)
        if (numberIn(d, m) == version) sql += m.sql;
    for (const Word& w : kWords) {
        const std::string token = w.token, word = d == Dialect::SQLite ? w.sqlite : w.postgres;
        for (size_t at = sql.find(token); at != std::string::npos; at = sql.find(token, at + word.size()))
            sql.replace(at, token.size(), word);
    }
    return sql;
}

bool Schema::migrate(Database& db, Dialect d, std::string& error) {
    const bool lock = d == Dialect::PostgreSQL;
    if (lock && db.prepare(kPostgresLock).step() != Statement::Step::Row) {
        error = "cannot lock the schema for migrating: " + db.lastError();
        return false;
    }
    struct Unlock {
        Database& db;
        bool locked;
        ~Unlock() {
            if (locked) db.prepare(kPostgresUnlock).step();
        }
    } unlock{db, lock};
    const int have = db.exec(kVersionTable) ? currentVersion(db) : -1;
    if (have < 0) {
        error = "cannot read the schema version: " + db.lastError();
        return false;
    }
    const int latest = latestVersion(d);
    if (!readable(d, have)) {
        error = "the database was written by a newer version (schema " + std::to_string(have) + "; this build reads " +
                std::to_string(latest) + " and " + std::to_string(latest + 1) + ")";
        return false;
    }
    for (int v = have + 1; v <= latest; ++v) {
        Transaction tx(db);
        if (!tx.ok() || !db.exec(migration(d, v).c_str()) ||
            !db.prepare("INSERT INTO schema_version(version) VALUES (?)").bind(1, static_cast<int64_t>(v)).run() ||
            !tx.commit()) {
            error = "migration " + std::to_string(v) + " failed: " + db.lastError();
            return false;
        }
    }
    return true;
}

}  // namespace qv::services
