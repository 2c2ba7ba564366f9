/*
 * Decides whether a component is live, pairs its enable and disable hooks, and hands its sequences
 * to the Engine.
 */
#include "engine/Component.h"

#include "engine/Engine.h"
#include "engine/GameObject.h"

namespace qv {

Component::~Component() = default;

const std::string& Component::name() const { return gameObject_->name; }

bool Component::isActiveAndEnabled() const {
    return enabled_ && gameObject_ && gameObject_->activeInHierarchy() && !destroyRequested();
}

void Component::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    // The new flag is kept even when no hook can run yet.
    if (!gameObject_ || !gameObject_->activeInHierarchy() || !awoken_) return;
    if (on && !enableCalled_) {
        // Marked before the hook, so a component that disables itself inside onEnable still gets
        // its onDisable.
        enableCalled_ = true;
        onEnable();
    } else if (!on && enableCalled_) {
        enableCalled_ = false;
        onDisable();
    }
}

Coroutine Component::startCoroutine(Task task) { return Engine::get().start(this, std::move(task)); }
void Component::stopCoroutine(Coroutine c) { Engine::get().stop(c); }
void Component::stopAllCoroutines() { Engine::get().stopAll(this); }

}  // namespace qv
