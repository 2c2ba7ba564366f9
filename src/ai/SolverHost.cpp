#include "ai/SolverHost.h"

#include "rules/DuelLink.h"
#include "rules/LevelManager.h"

namespace qv {

void SolverHost::awake() {
    if (!instance) instance = this;
    auto lvl = LevelManager::currentLevel;
    if (!lvl || !(lvl->type == LevelType::Duel || lvl->type == LevelType::TimedDuel)) return;
    SolverSetup setup;
    setup.numberLen = lvl->numberLen;
    // The robot stand-in always plays at Easy.
    const bool robot = DuelLink::instance() && DuelLink::instance()->isRobot();
    setup.aiDifficulty = robot ? Difficulty::Easy : lvl->aiDifficulty;
    setup.playerNumber = lvl->playerNumber;
    setup.normalAi = normalAi;
    setup.hardAi = hardAi;
    solver = Solver(setup);
}

}  // namespace qv
