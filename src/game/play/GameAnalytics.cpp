#include "game/play/GameAnalytics.h"

#include "engine/Time.h"
#include "platform/Analytics.h"
#include "game/rules/LevelManager.h"

namespace qv {

void GameFinishedAnalyticsEvent(const std::string& result, const RunState& run) {
    auto lvl = levelManager().currentLevel;
    Analytics::Params p;
    p.emplace_back("levelnumber", lvl ? lvl->levelName : std::string());
    p.emplace_back("numberlength", static_cast<int64_t>(lvl ? lvl->numberLen : 0));
    p.emplace_back("tries", static_cast<int64_t>(run.tries));
    p.emplace_back("time", static_cast<double>(Time::time() - run.timeLevelStarted));
    p.emplace_back("result", result);
    Analytics::instance()->customEvent("LevelFinished", p);
}

}  // namespace qv
