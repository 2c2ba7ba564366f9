#pragma once
#include "engine/Component.h"

namespace qv {

class GameObject;

// Shows a feedback element on request (the online opponent's result panel).
class ShowFeedback : public Component {
public:
    Ref<GameObject> feedback;
    void ShowFB();
    const char* kindName() const override { return "ShowFeedback"; }
};

}  // namespace qv
