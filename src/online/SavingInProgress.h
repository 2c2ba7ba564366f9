#pragma once
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"

namespace qv {

// The saving indicator: a small icon shown from a save request until the save has ended.
class SavingInProgress : public Component {
public:
    GameObject::Prefab savingIcon;   // the picture placed under this element
    Ref<GameObject> isSavingObject;  // its copy, hidden while nothing is being saved

    void savingAnim(bool isSaving);
    const char* kindName() const override { return "SavingInProgress"; }

protected:
    void start() override;
};

}  // namespace qv
