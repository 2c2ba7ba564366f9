/*
 * Keeps achievement definitions in one table and each account's progress in another, and joins the
 * two when it answers. A JSON document is checked in full before the first write, so a malformed
 * one never touches the tables. Both ways of making progress meet in one routine that locks the
 * account, reads the current state, computes the new one and writes it back in a single
 * transaction. A missing progress row or a null unlocked_ms means locked, and the readers depend
 * on that.
 */
#include "services/AchievementStore.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "services/Database.h"
#include "services/TextRules.h"

namespace qv::services {

namespace {

// An absent key passes only when it is optional, and leaves out as it was; a key with a non-string
// value, JSON null included, fails either way. The limit counts bytes, not characters.
bool text(const nlohmann::json& e, const char* key, size_t maxBytes, bool required, std::string& out) {
    auto it = e.find(key);
    if (it == e.end()) return !required;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    if (out.size() > maxBytes || !TextRules::cleanUtf8(out)) return false;
    return !required || !out.empty();
}

}  // namespace

Status AchievementStore::loadDefinitions(std::string_view json) {
    const auto doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("achievements") || !doc["achievements"].is_array())
        return Status::Invalid;
    std::vector<AchievementDef> defs;
    std::set<std::string> seen;
    for (const auto& e : doc["achievements"]) {
        if (!e.is_object()) return Status::Invalid;
        AchievementDef d;
        // The insert comes last, so the id is filled and checked by then; it reports false for an
        // id already seen, which refuses the whole document.
        if (!text(e, "id", TextRules::kMaxKeyBytes, true, d.id) || !text(e, "title", 64, true, d.title) ||
            !text(e, "description", 300, false, d.description) || !seen.insert(d.id).second)
            return Status::Invalid;
        if (auto s = e.find("steps"); s != e.end()) {
            // The range is tested in 64 bits, before the narrowing to int. An unsigned value above
            // the int64_t maximum wraps to a negative and is refused by the same test; 5.0 is a
            // float and is refused too.
            if (!s->is_number_integer() || s->get<int64_t>() < 0 || s->get<int64_t>() > kMaxSteps) return Status::Invalid;
            d.totalSteps = static_cast<int>(s->get<int64_t>());
        }
        defs.push_back(std::move(d));
    }
    // From here an early return leaves tx uncommitted, and its destructor undoes the rows already
    // written. Ids missing from the document are not deleted.
    Transaction tx(db_);
    if (!tx.ok()) return Status::StorageError;
    for (size_t i = 0; i < defs.size(); ++i) {
        const auto& d = defs[i];
        if (!db_.prepare("INSERT INTO achievements(id, title, description, total_steps, position) VALUES (?, ?, ?, ?, ?) "
                         "ON CONFLICT(id) DO UPDATE SET title = excluded.title, description = excluded.description, "
                         "total_steps = excluded.total_steps, position = excluded.position")
                 .bind(1, d.id)
                 .bind(2, d.title)
                 .bind(3, d.description)
                 .bind(4, static_cast<int64_t>(d.totalSteps))
                 .bind(5, static_cast<int64_t>(i))
                 .run())
            return Status::StorageError;
    }
    // A total that shrank must not leave anyone above it.
    if (!db_.prepare("UPDATE achievement_progress SET steps = (SELECT total_steps FROM achievements WHERE id = achievement) "
                     "WHERE steps > (SELECT total_steps FROM achievements WHERE id = achievement)")
             .run())
        return Status::StorageError;
    return tx.commit() ? Status::Ok : Status::StorageError;
}

std::vector<AchievementDef> AchievementStore::definitions() {
    std::vector<AchievementDef> out;
    // Rows that a later document no longer names keep their old position and can tie with new
    // ones; id then settles the order.
    Statement q = db_.prepare("SELECT id, title, description, total_steps FROM achievements ORDER BY position, id");
    while (q.step() == Statement::Step::Row)
        out.push_back({q.getText(0), q.getText(1), q.getText(2), static_cast<int>(q.getInt(3))});
    return out;
}

// The account condition sits in the join, not in WHERE, so a player without progress still gets a
// row, with null steps and unlocked_ms. No row at all therefore means an unknown id.
Result<AchievementState> AchievementStore::state(int64_t account, std::string_view id) {
    Statement q = db_.prepare(
        "SELECT d.id, d.title, d.description, d.total_steps, p.steps, p.unlocked_ms FROM achievements d "
        "LEFT JOIN achievement_progress p ON p.achievement = d.id AND p.account = ? WHERE d.id = ?");
    q.bind(1, account).bind(2, id);
    const auto st = q.step();
    if (st == Statement::Step::Error) return Result<AchievementState>::fail(Status::StorageError);
    if (st == Statement::Step::Done) return Result<AchievementState>::fail(Status::NotFound);
    AchievementState s;
    s.def = {q.getText(0), q.getText(1), q.getText(2), static_cast<int>(q.getInt(3))};
    s.steps = q.isNull(4) ? 0 : static_cast<int>(q.getInt(4));
    s.unlocked = !q.isNull(5);
    s.unlockedMs = s.unlocked ? q.getInt(5) : 0;
    return {Status::Ok, s};
}

Result<AchievementState> AchievementStore::advance(std::string_view accountId, std::string_view id, int steps,
                                                   bool toTotal) {
    auto account = accounts_.rowId(accountId);
    if (!account) return Result<AchievementState>::fail(Status::NotFound);
    Transaction tx(db_);
    // The lock comes before the read: the new step count is computed from the state read next, and
    // a write slipping in between would be overwritten.
    if (!tx.ok() || !accounts_.lockForWrite(*account)) return Result<AchievementState>::fail(Status::StorageError);
    auto cur = state(*account, id);
    if (!cur.ok()) return cur;
    AchievementState s = cur.value;
    // Tested before the unlocked case, so a bad increment is Invalid even on an achievement that
    // is already unlocked.
    if (!toTotal && (!s.def.incremental() || steps < 1)) return Result<AchievementState>::fail(Status::Invalid);
    if (s.unlocked) return {Status::Ok, s};  // nothing moves once unlocked
    // 64-bit sum: a huge step count must not wrap below the cap.
    const int64_t target = toTotal ? s.def.totalSteps : std::min<int64_t>(int64_t{s.steps} + steps, s.def.totalSteps);
    s.steps = static_cast<int>(target);
    // With 7 of 10 steps, adding 5 gives min(12, 10) = 10 and unlocks; adding 2 stores 9 and stays
    // locked.
    if (toTotal || s.steps >= s.def.totalSteps) {
        s.unlocked = true;
        s.unlockedMs = clock_();
    }
    Statement w = db_.prepare(
        "INSERT INTO achievement_progress(account, achievement, steps, unlocked_ms) VALUES (?, ?, ?, ?) "
        "ON CONFLICT(account, achievement) DO UPDATE SET steps = excluded.steps, unlocked_ms = excluded.unlocked_ms");
    w.bind(1, *account).bind(2, id).bind(3, static_cast<int64_t>(s.steps));
    // Null keeps the row locked; a stored 0 would read back as unlocked at time 0.
    if (s.unlocked) w.bind(4, s.unlockedMs);
    else w.bindNull(4);
    if (!w.run() || !tx.commit()) return Result<AchievementState>::fail(Status::StorageError);
    return {Status::Ok, s};
}

Result<AchievementState> AchievementStore::unlock(std::string_view accountId, std::string_view id) {
    return advance(accountId, id, 0, true);
}

Result<AchievementState> AchievementStore::increment(std::string_view accountId, std::string_view id, int steps) {
    return advance(accountId, id, steps, false);
}

Result<std::vector<AchievementState>> AchievementStore::list(std::string_view accountId) {
    auto account = accounts_.rowId(accountId);
    if (!account) return Result<std::vector<AchievementState>>::fail(Status::NotFound);
    Statement q = db_.prepare(
        "SELECT d.id, d.title, d.description, d.total_steps, p.steps, p.unlocked_ms FROM achievements d "
        "LEFT JOIN achievement_progress p ON p.achievement = d.id AND p.account = ? ORDER BY d.position, d.id");
    q.bind(1, *account);
    std::vector<AchievementState> out;
    for (;;) {
        const auto st = q.step();
        if (st == Statement::Step::Done) break;
        // A failure midway drops the rows gathered so far, since a short list would look like a
        // complete one.
        if (st == Statement::Step::Error) return Result<std::vector<AchievementState>>::fail(Status::StorageError);
        AchievementState s;
        s.def = {q.getText(0), q.getText(1), q.getText(2), static_cast<int>(q.getInt(3))};
        s.steps = q.isNull(4) ? 0 : static_cast<int>(q.getInt(4));
        s.unlocked = !q.isNull(5);
        s.unlockedMs = s.unlocked ? q.getInt(5) : 0;
        out.push_back(std::move(s));
    }
    return {Status::Ok, std::move(out)};
}

}  // namespace qv::services
