#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/ServiceStatus.h"

namespace qv::services {

class Database;

// One refereed duel as the server keeps it: written when both hidden numbers are in, finished when the
// server decides it. A match still "running" when its node starts again was cut by a failure of that
// node and becomes "void" (no winner, nothing booked).
struct MatchRecord {
    std::string id;    // 16 hex, random
    std::string node;  // the node that refereed it ("" for a single server)
    std::array<std::string, 2> players;  // account ids, the one who moved first first
    std::array<std::string, 2> numbers;  // their hidden numbers
    int64_t startedMs = 0, endedMs = 0;
    std::string outcome = "running";     // running, won, draw, void
    std::string winner;                  // the winning account when won
    std::string reason;                  // solved, forfeit (away past the grace time), conceded, failure
    // Every guess in order: {"by": 0|1 (index into players), "guess", "correct", "misplaced", "ms"}.
    nlohmann::json guesses = nlohmann::json::array();
};

class MatchStore {
public:
    explicit MatchStore(Database& db) : db_(db) {}
    Status start(const MatchRecord& m);
    // Writes the outcome, the reason, the guesses and the end of a started match; NotFound when it is not
    // running (any more): a void match stays void, and so nobody is rated for it.
    Status finish(const MatchRecord& m);
    // Every match of `node` still running is void (the node stopped without deciding it): how many.
    Result<int64_t> voidRunning(std::string_view node, int64_t nowMs);
    Result<MatchRecord> find(std::string_view id);
    // The account's matches, newest first.
    Result<std::vector<MatchRecord>> ofPlayer(std::string_view accountId, int limit);

private:
    Database& db_;
};

}  // namespace qv::services
