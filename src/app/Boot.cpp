#include "app/Boot.h"

#include <nlohmann/json.hpp>

#include "engine/GameObject.h"
#include "engine/Inspect.h"
#include "online/PlayGame.h"
#include "online/SavingInProgress.h"
#include "game/profile/Player.h"
#include "game/rules/LevelManager.h"
#include "app/navigation/PreviousSceneLoader.h"

namespace qv {

void Boot::prepareProfile() {
    Player* p = Player::instance();
    if (!p) {
        auto* obj = GameObject::create("Player");
        p = obj->addComponent<Player>();
        GameObject::dontDestroyOnLoad(obj);
    }
    // The catalogue is needed before the profile's start step: the first screen may be the level select.
    levelManager().initializeLevels();
    PlayGame* pg = PlayGame::get();
    // Saves happen on every kind of screen (a won level, the store, the daily reward): the indicator
    // lives over all of them.
    if (!GameObject::find(SavingInProgress::kObjectName)) SavingInProgress::build();
    PreviousSceneLoader::get();
    p->SetupPlayer();
    pg->LoadLocal();
}

void Boot::registerInspection() {
    Inspect::setSection("profile", []() -> nlohmann::json {
        Player* p = Player::instance();
        if (!p) return nullptr;
        return {{"playerName", p->playerName()},
                {"progressMade", p->progressMade()},
                {"score", p->score()},
                {"medals", p->medals()},
                {"onlineGames", p->onlineGames()},
                {"coins", p->coins()},
                {"abilities", p->abilities()},
                {"completedLevels", p->completedLevels()},
                {"completedPuzzles", p->completedPuzzles()},
                {"firstTime", p->firstTime()},
                {"modesFirst", p->modesFirst()}};
    });
    Inspect::setSection("level", []() -> nlohmann::json {
        const auto& l = levelManager().currentLevel;
        if (!l) return nullptr;
        return {{"levelName", l->levelName},
                {"type", toString(l->type)},
                {"mode", toString(l->mode)},
                {"aiDifficulty", toString(l->aiDifficulty)},
                {"levelDifficulty", l->levelDifficulty},
                {"targetTime", l->targetTime},
                {"targetSteps", l->targetSteps},
                {"numberLen", l->numberLen},
                {"lastKnown", toString(levelManager().lastKnown)},
                {"puzzle", levelManager().currentPuzzle != nullptr}};
    });
}

}  // namespace qv
