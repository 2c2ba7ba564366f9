#include <nlohmann/json.hpp>

#include "engine/Inspect.h"
#include "game/play/LevelControl.h"

namespace qv {

// The automation interface's "run" section: the fields of the level screen's run by their names; none
// once the screen is gone.
void registerRunInspection(LevelControl* presenter) {
    Inspect::setSection("run", [screen = Ref<LevelControl>(presenter)]() -> nlohmann::json {
        LevelControl* c = screen.get();
        if (!c) return nullptr;
        return {{"playerTurn", c->run().playerTurn},
                {"changingTurns", c->run().changingTurns},
                {"time", c->run().time},
                {"steps", c->run().steps},
                {"digitsGuessed", {c->run().digitsGuessed[0], c->run().digitsGuessed[1]}},
                {"tries", c->run().tries},
                {"score", c->run().score},
                {"stars", c->run().stars},
                {"bonus", c->run().bonus},
                {"highscore", c->run().highscore},
                {"freezed", c->run().frozen},
                {"playerFrozen", c->run().playerFrozen},
                {"levelStarted", c->run().levelStarted},
                {"alreadyFinished", c->run().alreadyFinished},
                {"waitingForResponse", c->run().waitingForResponse},
                {"alreadyExtended", c->run().alreadyExtended},
                {"inspired", c->run().inspired},
                {"scouted", c->run().scouted},
                {"partyLeft", c->run().partyLeft},
                {"disconnected", c->run().disconnected},
                {"warningIssued", c->run().warningIssued},
                {"playerProgress", c->run().playerProgress},
                {"opponentProgress", c->run().opponentProgress},
                {"timeLevelStarted", c->run().timeLevelStarted},
                {"enabled", c->enabled()}};
    });
}

}  // namespace qv
