#pragma once
#include "engine/Component.h"
#include "engine/GameObject.h"

namespace qv {

// An icon switch: shows the `on` or the `off` icon inside its element. It changes only the icon.
class MusicOnOfClick : public Component {
public:
    GameObject::Prefab on, off;

    void turnOn();
    void turnOff();
    const char* kindName() const override { return "MusicOnOfClick"; }

protected:
    void start() override;

private:
    void place(const GameObject::Prefab& icon);
    Ref<GameObject> current_;
};

}  // namespace qv
