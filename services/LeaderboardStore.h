#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/AccountStore.h"

namespace qv::services {

struct LeaderboardDef {
    std::string id;
    std::string title;
    // The scores the board takes: from the least to the best the game can award.
    int64_t minScore = 0;
    int64_t maxScore = INT64_MAX;
};

// One line of a leaderboard. Equal scores share a rank (1, 2, 2, 4); among them the earlier one is listed first.
struct ScoreEntry {
    std::string playerId;
    std::string playerName;
    int64_t score = 0;
    int64_t rank = 0;
};

// Leaderboards where a higher score is better, keeping each player's best. Besides the boards of the
// content file there is one board per calendar day for the daily challenge, "daily_YYYY-MM-DD": it can
// be read for any date and takes scores only around the server's own date (the day before to the day
// after, for clocks and time zones), coming into being with its first score. Day boards are not listed
// with the others.
class LeaderboardStore {
public:
    static constexpr int kMaxTop = 100;
    static constexpr const char* kDailyPrefix = "daily_";
    static constexpr std::string_view kRankedBoard = "Ranked";  // the ratings (RatingStore)
    // The content's Medals board: a medal for every refereed duel won, counted by the server alone.
    static constexpr std::string_view kMedalsBoard = "leaderboard_medals_leaderboard";
    // A day board takes the daily challenge's scores (docs/daily.md): 10^12 − (guesses × 10^6 + tenths of a
    // second), a win taking 1 to 999,999 guesses and the tenths capped at 999,999. So the best is one guess
    // at once, 10^12 − 10^6, and the least 1.
    static constexpr int64_t kDailyMinScore = 1;
    static constexpr int64_t kDailyMaxScore = 1'000'000'000'000 - 1'000'000;

    LeaderboardStore(Database& db, AccountStore& accounts, Clock clock)
        : db_(db), accounts_(accounts), clock_(std::move(clock)) {}

    // Adds or updates the boards of {"leaderboards": [{"id", "title", "minScore"?, "maxScore"?}]} (bounds
    // 0 and the 64-bit maximum when absent); Invalid when malformed.
    Status loadDefinitions(std::string_view json);
    std::vector<LeaderboardDef> definitions();
    Result<LeaderboardDef> definition(std::string_view boardId);

    // Records the score when it beats the player's best; the value tells whether it did. OutOfRange for a
    // score outside the board's bounds.
    Result<bool> submit(std::string_view accountId, std::string_view boardId, int64_t score);
    // The best `count` (1 to 100; more is cut to 100) entries, best first.
    Result<std::vector<ScoreEntry>> top(std::string_view boardId, int count);
    // The player's own entry; NotFound when the player has no score there.
    Result<ScoreEntry> playerEntry(std::string_view boardId, std::string_view accountId);

    // Whether `boardId` names a day board ("daily_" and a real date).
    static bool dailyBoard(std::string_view boardId);
    // Boards that only a server's own results write (Ranked, Medals): the server refuses a device's score
    // there. (The game's embedded service, which referees nothing, keeps the device's own medals.)
    static bool serverBoard(std::string_view boardId) { return boardId == kRankedBoard || boardId == kMedalsBoard; }

    // One medal more on the Medals board for a refereed win (the board comes into being with the first);
    // the account's count after it.
    Result<int64_t> addMedal(std::string_view accountId);
    // The account's count on the Medals board, 0 before its first.
    Result<int64_t> medals(std::string_view accountId);

private:
    bool known(std::string_view boardId);
    // A day board whose date is within a day of the clock's.
    bool dailyOpenForScores(std::string_view boardId);
    Database& db_;
    AccountStore& accounts_;
    Clock clock_;
};

}  // namespace qv::services
