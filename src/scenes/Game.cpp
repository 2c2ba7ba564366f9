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
    // One context for every screen of this registration: the builders share its daily launcher.
    const ScreenContext context;
    using Builder = void (*)(const ScreenContext&);
    const std::pair<const char*, Builder> screens[] = {
        {"Start", buildStartScene},
        {"LandingPage", buildLandingPageScene},
        {"MainMenu", buildMainMenuScene},
        {"Settings", buildSettingsScene},
        {"Help", buildHelpScene},
        {"Stats", buildStatsScene},
        {"Support", buildSupportScene},
        {"LevelScene", buildLevelScene},
        {"PuzzleScene", buildPuzzleScene},
        {"MultiplayerMatch", buildMultiplayerMatch},
        {"LevelsMenu", buildLevelsMenuScene},
        {"LoadingLevel", buildLoadingLevelScene},
        {"Loading", buildLoadingScene},
        {"Shop", buildShopScene},
        {"AdBreak", buildAdBreakScene},
        {"AdBreakBetweenLevels", buildAdBreakBetweenLevelsScene},
        {"MultiplayerMenu", buildMultiplayerMenuScene},
    };
    for (const auto& screen : screens) {
        const Builder build = screen.second;  // a plain name: the web build's compiler captures no bindings
        SceneManager::registerScene(screen.first, [context, build] { build(context); });
    }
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
