#include "game/meta/RandomizeReward.h"

#include "game/meta/SetReward.h"
#include "engine/Random.h"
#include "game/profile/SaveRequest.h"
#include "game/sound/AudioManager.h"
#include "ui/KitButton.h"

namespace qv {

void RandomizeReward::start() {
    if (!claim && claimFinder) claim = claimFinder();
    setClaimEnabled(false);
    startCoroutine(randomizeReward());
}

void RandomizeReward::setClaimEnabled(bool on) {
    if (!claim) return;
    claim->setKitEnabled(on);
    claim->interactable = on;
}

Task RandomizeReward::randomizeReward() {
    co_await waitForSeconds(kLeadIn);
    const int length = Random::range(kMinSteps, kMaxSteps + 1);
    lastLength = length;
    int step = 0;
    // No items: nothing to draw, but the notification must still be closable.
    while (step < length && !rewards.empty()) {
        const int index = Random::range(0, static_cast<int>(rewards.size()));
        if (currentlyDisplayed) GameObject::destroy(currentlyDisplayed.get());
        if (placeholder) placeholder->setActive(false);
        currentlyDisplayed = GameObject::instantiate(rewards[static_cast<size_t>(index)], gameObject());
        co_await waitForSeconds(step < length - kSlowSteps ? kFastStep : kSlowStep);
        ++step;
        AudioManager::PlaySound(step < length ? "CheckUnlocked" : "Bonus");
    }
    if (currentlyDisplayed)
        if (auto* r = currentlyDisplayed->getComponent<SetReward>()) r->grant();
    SaveRequest::SaveData();
    setClaimEnabled(true);
}

}  // namespace qv
