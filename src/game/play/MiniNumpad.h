#pragma once
#include "engine/Component.h"
#include "engine/Single.h"
#include "engine/Event.h"
#include "engine/RectTransform.h"

namespace qv {

class GameObject;
class UIView;

// The small pop-up digit pad of the secret-number chooser. The first one made registers as instance.
class MiniNumpad : public Component, public Single<MiniNumpad> {
public:
    Event<int> _digitPressedCallback;  // digitPressed(digit)
    Ref<UIView> anim;                  // its appear animation

    // Makes the pad visible centred on `position` (canvas units) and replays its appear animation.
    void show(Vec2 position);
    void Hide();
    // One of its ten keys.
    void digitPress(int digit);

    // A pad in the house look: two rows of five keys named "M0".."M9" (the main pad owns "N0".."N9").
    static GameObject* build(GameObject* parent, const std::string& name = "MiniNumpad");
    const char* kindName() const override { return "miniNumpad"; }

protected:
    void awake() override;
    void onDestroy() override;
};

}  // namespace qv
