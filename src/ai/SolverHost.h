#pragma once
#include <memory>

#include "ai/Solver.h"
#include "engine/Component.h"

namespace qv {

// Holds the duel screen's solver: `instance` is the current screen's, as the computer player asks for it.
class SolverHost : public Component {
public:
    static inline Ref<SolverHost> instance;
    Solver solver;
    // Remote tuning of the computer's reveal periods (normal, hard); the remote settings set them.
    static inline int normalAi = 18, hardAi = 5;
    const char* kindName() const override { return "Solver"; }

protected:
    void awake() override;
};

}  // namespace qv
