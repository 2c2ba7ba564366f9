#pragma once
#include "engine/Component.h"

namespace qv {

class ParticleEffect;

// Plays "FireWork" when a firework particle is born, so every burst pops.
class FireWorksSFX : public Component {
public:
    ParticleEffect* m_particleSystem = nullptr;  // the effect on this element when left null
    const char* kindName() const override { return "FireWorksSFX"; }

protected:
    void lateUpdate() override;
};

}  // namespace qv
