#pragma once
#include <memory>
#include <string>

#include "engine/GameObject.h"

namespace qv::services {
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
};

}  // namespace qv
