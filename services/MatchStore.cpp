/*
 * Keeps refereed duels as rows of the matches table and moves them through their states. A match
 * goes in as 'running'; then either finish() gives it its result or voidRunning() closes it with
 * the rest of its node's. Both updates demand a row still 'running', so whichever comes first
 * settles the match and the other leaves it alone. The two readers share one column list and one
 * row reader.
 */
#include "services/MatchStore.h"

#include "services/Database.h"

namespace qv::services {

namespace {
// readRow() takes these columns by position, 0 for id to 11 for guesses, so a change of order here
// must be made there too. The space at the end lets a WHERE literal be joined on.
#define QV_MATCH_COLUMNS \
    "SELECT id, node, player1, player2, number1, number2, started_ms, ended_ms, outcome, winner, reason, guesses FROM matches "

MatchRecord readRow(const Statement& q) {
    MatchRecord m;
    m.id = q.getText(0);
    m.node = q.getText(1);
    m.players = {q.getText(2), q.getText(3)};
    m.numbers = {q.getText(4), q.getText(5)};
    m.startedMs = q.getInt(6);
    m.endedMs = q.getInt(7);
    m.outcome = q.getText(8);
    m.winner = q.getText(9);
    m.reason = q.getText(10);
    // With exceptions off, text that does not parse gives a discarded value, which is no array
    // either; both cases end as an empty list, and the rest of the row is still returned.
    m.guesses = nlohmann::json::parse(q.getText(11), nullptr, false);
    if (!m.guesses.is_array()) m.guesses = nlohmann::json::array();
    return m;
}
}  // namespace

// Only the identity, players, numbers and start time are taken from `m`; its outcome, winner,
// reason, guesses and end are ignored.
Status MatchStore::start(const MatchRecord& m) {
    Transaction tx(db_);
    if (!tx.ok() ||
        !db_.prepare("INSERT INTO matches(id, node, player1, player2, number1, number2, started_ms, ended_ms, outcome, "
                     "winner, reason, guesses) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 'running', '', '', '[]')")
             .bind(1, m.id)
             .bind(2, m.node)
             .bind(3, m.players[0])
             .bind(4, m.players[1])
             .bind(5, m.numbers[0])
             .bind(6, m.numbers[1])
             .bind(7, m.startedMs)
             .run() ||
        !tx.commit())
        return Status::StorageError;
    return Status::Ok;
}

// An unknown id and a second call for the same match also change no row, and so give NotFound.
Status MatchStore::finish(const MatchRecord& m) {
    Transaction tx(db_);
    if (!tx.ok() ||
        !db_.prepare("UPDATE matches SET ended_ms = ?, outcome = ?, winner = ?, reason = ?, guesses = ? "
                     "WHERE id = ? AND outcome = 'running'")
             .bind(1, m.endedMs)
             .bind(2, m.outcome)
             .bind(3, m.winner)
             .bind(4, m.reason)
             .bind(5, m.guesses.dump())
             .bind(6, m.id)
             .run())
        return Status::StorageError;
    // Not running any more: made void meanwhile (by another node that took this one for dead).
    if (db_.changes() == 0) return Status::NotFound;
    if (!tx.commit()) return Status::StorageError;
    return Status::Ok;
}

Result<int64_t> MatchStore::voidRunning(std::string_view node, int64_t nowMs) {
    Transaction tx(db_);
    if (!tx.ok()) return Result<int64_t>::fail(Status::StorageError);
    int64_t n = 0;
    {
        // RETURNING yields one row per match changed, so counting the steps counts the matches.
        // The inner scope ends the statement before the commit.
        Statement q = db_.prepare("UPDATE matches SET outcome = 'void', reason = 'failure', ended_ms = ? "
                                  "WHERE node = ? AND outcome = 'running' RETURNING id");
        q.bind(1, nowMs).bind(2, node);
        for (;;) {
            const auto st = q.step();
            if (st == Statement::Step::Error) return Result<int64_t>::fail(Status::StorageError);
            if (st == Statement::Step::Done) break;
            ++n;
        }
    }
    if (!tx.commit()) return Result<int64_t>::fail(Status::StorageError);
    return {Status::Ok, n};
}

Result<MatchRecord> MatchStore::find(std::string_view id) {
    Statement q = db_.prepare(QV_MATCH_COLUMNS "WHERE id = ?");
    q.bind(1, id);
    const auto st = q.step();
    if (st == Statement::Step::Error) return Result<MatchRecord>::fail(Status::StorageError);
    if (st == Statement::Step::Done) return Result<MatchRecord>::fail(Status::NotFound);
    return {Status::Ok, readRow(q)};
}

// The id breaks ties between equal start times, which keeps the order stable. An account without
// matches gets Ok and an empty list, where find() would say NotFound.
Result<std::vector<MatchRecord>> MatchStore::ofPlayer(std::string_view accountId, int limit) {
    Statement q = db_.prepare(QV_MATCH_COLUMNS "WHERE player1 = ? OR player2 = ? ORDER BY started_ms DESC, id LIMIT ?");
    q.bind(1, accountId).bind(2, accountId).bind(3, static_cast<int64_t>(limit));
    std::vector<MatchRecord> out;
    for (;;) {
        const auto st = q.step();
        if (st == Statement::Step::Error) return Result<std::vector<MatchRecord>>::fail(Status::StorageError);
        if (st == Statement::Step::Done) break;
        out.push_back(readRow(q));
    }
    return {Status::Ok, std::move(out)};
}

}  // namespace qv::services
