#include <nlohmann/json.hpp>

#include "engine/Inspect.h"
#include "game/rules/LevelControl.h"

namespace qv {

// The automation interface's "run" section: the controller's fields by their names.
void registerRunInspection() {
    Inspect::setSection("run", []() -> nlohmann::json {
        LevelControl* c = LevelControl::instance();
        if (!c) return nullptr;
        return {{"playerTurn", c->playerTurn},
                {"changingTurns", c->changingTurns},
                {"time", c->time},
                {"steps", c->steps},
                {"digitsGuessed", {c->digitsGuessed[0], c->digitsGuessed[1]}},
                {"tries", c->tries},
                {"score", c->score},
                {"stars", c->stars},
                {"bonus", c->bonus},
                {"highscore", c->highscore},
                {"freezed", c->frozen},
                {"playerFrozen", c->playerFrozen},
                {"levelStarted", c->levelStarted},
                {"alreadyFinished", c->alreadyFinished},
                {"waitingForResponse", c->waitingForResponse},
                {"alreadyExtended", c->alreadyExtended},
                {"inspired", c->inspired},
                {"scouted", c->scouted},
                {"partyLeft", c->partyLeft},
                {"disconnected", c->disconnected},
                {"warningIssued", c->warningIssued},
                {"playerProgress", c->playerProgress},
                {"opponentProgress", c->opponentProgress},
                {"timeLevelStarted", c->timeLevelStarted},
                {"enabled", c->enabled()}};
    });
}

}  // namespace qv
