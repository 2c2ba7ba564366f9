#include "scenes/Game.h"

#include "game/meta/RemoteSettingsManager.h"
#include "game/meta/StatsStore.h"
#include "engine/SceneManager.h"
#include "online/MultiPlayerManager.h"
#include "game/popups/PopupTemplates.h"
#include "scenes/AdBreakScenes.h"
#include "scenes/DailyRewardsLayout.h"
#include "scenes/HelpScene.h"
#include "scenes/LandingPageScene.h"
#include "scenes/LevelsMenuScene.h"
#include "scenes/MainMenuScene.h"
#include "scenes/MultiplayerMenuScene.h"
#include "scenes/SettingsScene.h"
#include "scenes/LoadingScene.h"
#include "scenes/ShopScene.h"
#include "scenes/StartScene.h"
#include "scenes/StatsScene.h"
#include "scenes/SupportScene.h"
#include "scenes/level/LevelScreen.h"
#include "app/Boot.h"
#include "app/ShellServices.h"
#include "app/tutorial/TutorialManager.h"

namespace qv {

void Game::registerScenes() {
    ShellServices::install();
    PopupTemplates::setContent("DailyRewards", buildDailyRewardsContent);
    PopupTemplates::setContent("RateUS Popup", buildRatePromptContent);
    SceneManager::registerScene("Start", buildStartScene);
    SceneManager::registerScene("LandingPage", buildLandingPageScene);
    SceneManager::registerScene("MainMenu", buildMainMenuScene);
    SceneManager::registerScene("Settings", buildSettingsScene);
    SceneManager::registerScene("Help", buildHelpScene);
    SceneManager::registerScene("Stats", buildStatsScene);
    SceneManager::registerScene("Support", buildSupportScene);
    SceneManager::registerScene("LevelScene", buildLevelScene);
    SceneManager::registerScene("PuzzleScene", buildPuzzleScene);
    SceneManager::registerScene("MultiplayerMatch", buildMultiplayerMatch);
    SceneManager::registerScene("LevelsMenu", buildLevelsMenuScene);
    SceneManager::registerScene("LoadingLevel", buildLoadingLevelScene);
    SceneManager::registerScene("Loading", buildLoadingScene);
    SceneManager::registerScene("Shop", buildShopScene);
    SceneManager::registerScene("AdBreak", buildAdBreakScene);
    SceneManager::registerScene("AdBreakBetweenLevels", buildAdBreakBetweenLevelsScene);
    SceneManager::registerScene("MultiplayerMenu", buildMultiplayerMenuScene);
}

void Game::start() {
    Boot::prepareProfile();
    Boot::registerInspection();
    // The statistics live from the first screen on: their cloud copy follows the sign-in.
    StatsStore::registerInspection();
    StatsStore::get();
    RemoteSettingsManager::get();
    // The duel manager lives from the first screen on: invitations can arrive on any screen.
    MultiPlayerManager::get();
    // The tutorial manager too: its first start stores the tutorial switch's default.
    TutorialManager::get();
}

std::string Game::firstScene() { return Boot::kFirstScene; }

}  // namespace qv
