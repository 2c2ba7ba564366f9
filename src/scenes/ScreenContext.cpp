/*
 * Gives the screens their way to the game's shared objects. Apart from the daily launcher, nothing
 * is stored: each lookup runs when it is called, so a copy kept in a callback gets the object that
 * is current then.
 */
#include "scenes/ScreenContext.h"

#include "app/daily/DailyLauncher.h"
#include "app/navigation/PreviousSceneLoader.h"
#include "app/tutorial/TutorialManager.h"
#include "game/meta/RemoteSettingsManager.h"
#include "game/meta/StatsStore.h"
#include "game/profile/Player.h"
#include "game/rules/LevelManager.h"
#include "online/MultiPlayerManager.h"
#include "platform/GameServices.h"

namespace qv {

// Copies share this launcher, and the last copy to go releases it.
ScreenContext::ScreenContext() : daily_(std::make_shared<DailyLauncher>()) {}

Player* ScreenContext::profile() const { return Player::instance(); }
GameServices* ScreenContext::services() const { return GameServices::instance(); }
PreviousSceneLoader& ScreenContext::navigation() const { return *PreviousSceneLoader::get(); }
LevelManager& ScreenContext::levels() const { return levelManager(); }
StatsStore& ScreenContext::stats() const { return *StatsStore::get(); }
MultiPlayerManager& ScreenContext::duels() const { return *MultiPlayerManager::get(); }
TutorialManager& ScreenContext::tutorials() const { return *TutorialManager::get(); }
const RemoteSettingsManager* ScreenContext::tuning() const { return RemoteSettingsManager::instance(); }

}  // namespace qv
