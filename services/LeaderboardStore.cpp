#include "services/LeaderboardStore.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "game/rules/DailyRules.h"
#include "services/Database.h"
#include "services/TextRules.h"

namespace qv::services {

Status LeaderboardStore::loadDefinitions(std::string_view json) {
    const auto doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("leaderboards") || !doc["leaderboards"].is_array())
        return Status::Invalid;
    std::vector<LeaderboardDef> defs;
    std::set<std::string> seen;
    for (const auto& e : doc["leaderboards"]) {
        if (!e.is_object() || !e.contains("id") || !e["id"].is_string() || !e.contains("title") || !e["title"].is_string())
            return Status::Invalid;
        LeaderboardDef d{e["id"].get<std::string>(), e["title"].get<std::string>()};
        for (auto [key, bound] : {std::pair{"minScore", &d.minScore}, std::pair{"maxScore", &d.maxScore}}) {
            auto b = e.find(key);
            if (b == e.end()) continue;
            if (!b->is_number_integer() || (b->is_number_unsigned() && b->get<uint64_t>() > uint64_t(INT64_MAX)))
                return Status::Invalid;
            *bound = b->get<int64_t>();
        }
        if (!TextRules::key(d.id) || d.title.empty() || d.title.size() > 64 || !TextRules::cleanUtf8(d.title) ||
            d.minScore < 0 || d.maxScore < d.minScore || !seen.insert(d.id).second)
            return Status::Invalid;
        defs.push_back(std::move(d));
    }
    Transaction tx(db_);
    if (!tx.ok()) return Status::StorageError;
    for (size_t i = 0; i < defs.size(); ++i)
        if (!db_.prepare("INSERT INTO leaderboards(id, title, position, min_score, max_score) VALUES (?, ?, ?, ?, ?) "
                         "ON CONFLICT(id) DO UPDATE SET title = excluded.title, position = excluded.position, "
                         "min_score = excluded.min_score, max_score = excluded.max_score")
                 .bind(1, defs[i].id)
                 .bind(2, defs[i].title)
                 .bind(3, static_cast<int64_t>(i))
                 .bind(4, defs[i].minScore)
                 .bind(5, defs[i].maxScore)
                 .run())
            return Status::StorageError;
    return tx.commit() ? Status::Ok : Status::StorageError;
}

namespace {
using namespace std::chrono;

LeaderboardDef readDef(const Statement& q) {
    return {q.getText(0), q.getText(1), q.getInt(2), q.isNull(3) ? INT64_MAX : q.getInt(3)};
}

// The date of a day board ("daily_" and a real date, as the game's daily rules read dates).
std::optional<sys_days> dayOf(std::string_view boardId) {
    if (boardId.size() != 16 || boardId.substr(0, 6) != LeaderboardStore::kDailyPrefix) return std::nullopt;
    const auto ymd = DailyRules::parseDay(std::string(boardId.substr(6)));
    if (!ymd) return std::nullopt;
    return sys_days{*ymd};
}

// A day board's definition: its title and the scores the daily challenge gives.
LeaderboardDef dailyDef(std::string_view boardId) {
    return {std::string(boardId), "Daily " + std::string(boardId.substr(6)), LeaderboardStore::kDailyMinScore,
            LeaderboardStore::kDailyMaxScore};
}

}  // namespace

bool LeaderboardStore::dailyBoard(std::string_view boardId) { return dayOf(boardId).has_value(); }

bool LeaderboardStore::dailyOpenForScores(std::string_view boardId) {
    const auto board = dayOf(boardId);
    if (!board) return false;
    const auto today = floor<days>(sys_time<milliseconds>{milliseconds{clock_()}});
    return *board >= today - days{1} && *board <= today + days{1};
}

std::vector<LeaderboardDef> LeaderboardStore::definitions() {
    std::vector<LeaderboardDef> out;
    Statement q = db_.prepare("SELECT id, title, min_score, max_score FROM leaderboards ORDER BY position, id");
    while (q.step() == Statement::Step::Row)
        // The ratings' board is read by name (the Ranked tab), not listed with the content's boards.
        if (!dailyBoard(q.getText(0)) && q.getText(0) != kRankedBoard) out.push_back(readDef(q));
    return out;
}

Result<LeaderboardDef> LeaderboardStore::definition(std::string_view boardId) {
    // A day board is known before its first score (it reads as empty) and its bounds are the daily
    // challenge's, also for one stored with older, looser bounds.
    if (dailyBoard(boardId)) return {Status::Ok, dailyDef(boardId)};
    Statement q = db_.prepare("SELECT id, title, min_score, max_score FROM leaderboards WHERE id = ?");
    q.bind(1, boardId);
    const auto st = q.step();
    if (st == Statement::Step::Error) return Result<LeaderboardDef>::fail(Status::StorageError);
    if (st == Statement::Step::Done) return Result<LeaderboardDef>::fail(Status::NotFound);
    return {Status::Ok, readDef(q)};
}

bool LeaderboardStore::known(std::string_view boardId) { return definition(boardId).ok(); }

Result<bool> LeaderboardStore::submit(std::string_view accountId, std::string_view boardId, int64_t score) {
    auto account = accounts_.rowId(accountId);
    if (!account) return Result<bool>::fail(Status::NotFound);
    auto def = definition(boardId);
    if (!def.ok()) return Result<bool>::fail(def.status);
    if (dailyBoard(boardId) && !dailyOpenForScores(boardId)) return Result<bool>::fail(Status::Invalid);
    if (score < def.value.minScore || score > def.value.maxScore) return Result<bool>::fail(Status::OutOfRange);
    // The ratings' board is written by the server from refereed duels (RatingStore), never by a device.
    if (boardId == kRankedBoard) return Result<bool>::fail(Status::Invalid);
    Transaction tx(db_);
    // A day board's first score brings the board into being.
    if (tx.ok() && dailyBoard(boardId) &&
        !db_.prepare("INSERT INTO leaderboards(id, title, position, min_score, max_score) VALUES (?, ?, 1000000, ?, ?) "
                     "ON CONFLICT(id) DO NOTHING")
             .bind(1, boardId)
             .bind(2, def.value.title)
             .bind(3, def.value.minScore)
             .bind(4, def.value.maxScore)
             .run())
        return Result<bool>::fail(Status::StorageError);
    // An equal score keeps its earlier time, so whoever reached it first stays ahead in the listing.
    if (!tx.ok() || !db_.prepare("INSERT INTO scores(leaderboard, account, score, submitted_ms) VALUES (?, ?, ?, ?) "
                                 "ON CONFLICT(leaderboard, account) DO UPDATE SET score = excluded.score, "
                                 "submitted_ms = excluded.submitted_ms WHERE excluded.score > scores.score")
                         .bind(1, boardId)
                         .bind(2, *account)
                         .bind(3, score)
                         .bind(4, clock_())
                         .run())
        return Result<bool>::fail(Status::StorageError);
    const bool improved = db_.changes() > 0;
    if (!tx.commit()) return Result<bool>::fail(Status::StorageError);
    return {Status::Ok, improved};
}

Result<int64_t> LeaderboardStore::addMedal(std::string_view accountId) {
    auto account = accounts_.rowId(accountId);
    if (!account) return Result<int64_t>::fail(Status::NotFound);
    // The content names the board; a server without the content still counts (the content's load later
    // gives the board its title and place).
    if (!db_.prepare("INSERT INTO leaderboards(id, title, position, min_score, max_score) VALUES (?, 'Medals', 1000, 0, ?) "
                     "ON CONFLICT(id) DO NOTHING")
             .bind(1, kMedalsBoard)
             .bind(2, int64_t(INT32_MAX))
             .run() ||
        !db_.prepare("INSERT INTO scores(leaderboard, account, score, submitted_ms) VALUES (?, ?, 1, ?) "
                     "ON CONFLICT(leaderboard, account) DO UPDATE SET score = scores.score + 1, submitted_ms = excluded.submitted_ms")
             .bind(1, kMedalsBoard)
             .bind(2, *account)
             .bind(3, clock_())
             .run())
        return Result<int64_t>::fail(Status::StorageError);
    return medals(accountId);
}

Result<int64_t> LeaderboardStore::medals(std::string_view accountId) {
    auto account = accounts_.rowId(accountId);
    if (!account) return Result<int64_t>::fail(Status::NotFound);
    Statement q = db_.prepare("SELECT score FROM scores WHERE leaderboard = ? AND account = ?");
    q.bind(1, kMedalsBoard).bind(2, *account);
    const auto st = q.step();
    if (st == Statement::Step::Error) return Result<int64_t>::fail(Status::StorageError);
    return {Status::Ok, st == Statement::Step::Row ? q.getInt(0) : 0};
}

Result<std::vector<ScoreEntry>> LeaderboardStore::top(std::string_view boardId, int count) {
    using R = Result<std::vector<ScoreEntry>>;
    if (count < 1) return R::fail(Status::Invalid);
    if (!known(boardId)) return R::fail(Status::NotFound);
    Statement q = db_.prepare(
        "SELECT a.public_id, a.name, s.score FROM scores s JOIN accounts a ON a.id = s.account "
        "WHERE s.leaderboard = ? ORDER BY s.score DESC, s.submitted_ms, s.account LIMIT ?");
    q.bind(1, boardId).bind(2, static_cast<int64_t>(std::min(count, kMaxTop)));
    std::vector<ScoreEntry> out;
    for (;;) {
        const auto st = q.step();
        if (st == Statement::Step::Done) break;
        if (st == Statement::Step::Error) return R::fail(Status::StorageError);
        ScoreEntry e{q.getText(0), q.getText(1), q.getInt(2), static_cast<int64_t>(out.size()) + 1};
        if (!out.empty() && out.back().score == e.score) e.rank = out.back().rank;
        out.push_back(std::move(e));
    }
    return {Status::Ok, std::move(out)};
}

Result<ScoreEntry> LeaderboardStore::playerEntry(std::string_view boardId, std::string_view accountId) {
    auto account = accounts_.rowId(accountId);
    if (!account || !known(boardId)) return Result<ScoreEntry>::fail(Status::NotFound);
    Statement q = db_.prepare(
        "SELECT a.public_id, a.name, s.score, "
        "(SELECT COUNT(*) FROM scores b WHERE b.leaderboard = s.leaderboard AND b.score > s.score) + 1 "
        "FROM scores s JOIN accounts a ON a.id = s.account WHERE s.leaderboard = ? AND s.account = ?");
    q.bind(1, boardId).bind(2, *account);
    const auto st = q.step();
    if (st == Statement::Step::Error) return Result<ScoreEntry>::fail(Status::StorageError);
    if (st == Statement::Step::Done) return Result<ScoreEntry>::fail(Status::NotFound);
    return {Status::Ok, {q.getText(0), q.getText(1), q.getInt(2), q.getInt(3)}};
}

}  // namespace qv::services
