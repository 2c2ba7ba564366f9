#pragma once
#include <cstdint>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"

namespace qv {

// The saving indicator: a small icon shown from a save request until the save has ended, and for at least
// kMinShownSeconds of real time, so that a save that ends in the next frame is still seen.
class SavingInProgress : public Component {
public:
    static constexpr const char* kObjectName = "SavingIndicator";
    // The indicator of the whole run: a root over every screen and notification, kept across
    // screens, its icon in the top corner. It never catches a touch. Made at start-up, after the
    // game-service connection whose saves it shows.
    static SavingInProgress* build();

    static constexpr float kMinShownSeconds = 1.0f;
    GameObject::Prefab savingIcon;   // the picture placed under this element
    Ref<GameObject> isSavingObject;  // its copy, hidden while nothing is being saved

    void savingAnim(bool isSaving);
    const char* kindName() const override { return "SavingInProgress"; }

protected:
    void start() override;
    void update() override;

private:
    void hide();
    int64_t shownAtUs_ = 0;
    bool hidePending_ = false;
};

}  // namespace qv
