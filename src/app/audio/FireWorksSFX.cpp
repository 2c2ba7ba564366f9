#include "app/audio/FireWorksSFX.h"

#include "engine/GameObject.h"
#include "engine/Time.h"
#include "game/sound/AudioManager.h"
#include "ui/ParticleEffect.h"

namespace qv {

void FireWorksSFX::lateUpdate() {
    ParticleEffect* ps = m_particleSystem ? m_particleSystem : getComponent<ParticleEffect>();
    const float dt = Time::deltaTime();
    if (!ps || !(dt > 0)) return;
    // The effect keeps its particles in a list that closes up as they die, so slots do not identify a
    // particle; a particle no older than this frame is a new one. A burst is many at once but one sound,
    // and asking again restarts it anyway.
    for (const auto& p : ps->particles())
        if (p.life <= dt * 1.0001f) {
            AudioManager::PlaySound("FireWork");
            return;
        }
}

}  // namespace qv
