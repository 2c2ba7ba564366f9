#pragma once
#include <functional>
#include <vector>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"

namespace qv {

class KitButton;

// The daily reward draw: items flash by in the slot, the last five slowly, and the last one shown is
// granted and saved before the claim button unlocks.
class RandomizeReward : public Component {
public:
    static constexpr int kMinSteps = 39, kMaxSteps = 54, kSlowSteps = 5;
    static constexpr double kFastStep = 0.1, kSlowStep = 0.3, kLeadIn = 1.0;

    std::vector<GameObject::Prefab> rewards;  // each copy carries a SetReward
    Ref<KitButton> claim;
    // Finds the claim button when it is made after this element (a notification's buttons).
    std::function<KitButton*()> claimFinder;
    Ref<GameObject> currentlyDisplayed;
    Ref<GameObject> placeholder;  // optional: on show until the first item
    int lastLength = 0;  // the length of the last draw (for the curious: tests, automation)

    Task randomizeReward();
    const char* kindName() const override { return "RandomizeReward"; }

protected:
    void start() override;

private:
    void setClaimEnabled(bool on);
};

}  // namespace qv
