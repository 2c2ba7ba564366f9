#pragma once
#include "engine/Component.h"

namespace qv {

class Image;

// The opponent's picture away from the play area (the waiting panel), once the duel manager has it.
class SetAvatar : public Component {
public:
    Ref<Image> avatar;  // the object's own Image when unset
    bool avatarSet = false;
    const char* kindName() const override { return "Setvatar"; }

protected:
    void start() override;
    void update() override;

private:
    void trySet();
};

}  // namespace qv
