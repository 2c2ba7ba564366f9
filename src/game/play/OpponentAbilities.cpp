#include "game/play/OpponentAbilities.h"

#include "game/rules/DuelLink.h"
#include "game/sound/AudioManager.h"
#include "ui/Text.h"

namespace qv {

namespace {
// Only a duel against a connected person sends abilities.
DuelLink* onlinePeer() {
    DuelLink* d = DuelLink::instance();
    return d && d->isConnected() && !d->isRobot() ? d : nullptr;
}
}  // namespace

void OpponentEffectActivated::start() {
    if (DuelLink* d = onlinePeer()) {
        Ref<OpponentEffectActivated> self(this);
        d->onAbilityUsed(this, [self](int a) {
            if (self) self->abilityUsed(static_cast<Abilities>(a));
        });
    }
}

void OpponentEffectActivated::abilityUsed(Abilities ability) {
    if (ability == Abilities::Reveal) {
        AudioManager::dimMusic(2);
        AudioManager::PlaySound("TimeRunning");
        if (RevealEffect)
            if (GameObject* fx = GameObject::instantiate(RevealEffect, gameObject())) GameObject::destroy(fx, 3);
    } else if (ability == Abilities::Freeze) {
        AudioManager::dimMusic(15);
        AudioManager::PlaySound("SnowStorm");
        if (FrozenEffect)
            if (GameObject* fx = GameObject::instantiate(FrozenEffect, snowSpawn ? snowSpawn.get() : gameObject()))
                GameObject::destroy(fx, 15);
    }
}

void OpponentAbilityUsed::start() {
    if (!info) info = getComponent<Text>();
    if (DuelLink* d = onlinePeer()) {
        Ref<OpponentAbilityUsed> self(this);
        d->onAbilityUsed(this, [self](int a) {
            if (self) self->abilityUsed(static_cast<Abilities>(a));
        });
    }
}

void OpponentAbilityUsed::abilityUsed(Abilities ability) {
    if (!info) return;
    if (ability == Abilities::Reveal) info->setText("Exposed");
    else if (ability == Abilities::Freeze) info->setText("You Are Frozen");
}

}  // namespace qv
