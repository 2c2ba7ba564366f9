#pragma once
#include <memory>

#include "game/ai/Solver.h"
#include "engine/Component.h"
#include "engine/Single.h"

namespace qv {

// Holds the duel screen's solver: `instance` is the current screen's, as the computer player asks for it.
class SolverHost : public Component, public Single<SolverHost> {
public:
    Solver solver;
    // The computer's reveal periods (normal, hard): the remote settings' tuning, which the screen's
    // builder hands over.
    int normalAi = 18, hardAi = 5;
    // Sets the solver up for the current level once the player's own number is complete (it is chosen on
    // the pre-level card, after the screen is built). Returns whether the solver is ready.
    bool prepare();
    const char* kindName() const override { return "Solver"; }

protected:
    void awake() override;

private:
    bool ready_ = false;
};

}  // namespace qv
