#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "services/LeaderboardStore.h"

namespace qv::services {
class AccountStore;
class ServiceCore;
}

namespace qv {

// The embedded service's leaderboard screen: the top ten of one board with avatars, and the player's own
// line below them when it is not among them. A tab per board switches between them. Elements:
// "LeaderboardView" (root), tabs named by board id, rows "Entries/Row1".."Row10" and "PlayerRow" with
// "Rank", "Avatar", "Name", "Score", "Empty" when nobody has scored, and the "CloseView" button.
class LeaderboardView {
public:
    static constexpr int kRows = 10;
    static constexpr float kW = 980, kH = 1700, kRowH = 106;

    // Null when the board is unknown. `playerId` marks the player's own line (empty: nobody signed in).
    static GameObject* show(const std::shared_ptr<services::ServiceCore>& core, const std::string& boardId, const std::string& playerId);

    // What one board's screen shows, fetched beforehand (the network client).
    struct Data {
        std::vector<services::LeaderboardDef> boards;  // the tabs, the one on show among them
        std::optional<std::vector<services::ScoreEntry>> top;  // none: could not be read
        std::optional<services::ScoreEntry> own;
    };
    // Null when `boardId` is not among the boards. A tab of another board calls `openBoard` with its id.
    static GameObject* show(const Data& data, const std::string& boardId, const std::string& playerId,
                            std::function<void(const std::string&)> openBoard);

private:
    static GameObject* draw(const Data& data, const std::string& boardId, const std::string& playerId,
                            services::AccountStore* accounts, std::function<void(const std::string&)> openBoard);
};

}  // namespace qv
