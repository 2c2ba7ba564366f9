#pragma once
#include <vector>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"

namespace qv {

// The result card's stars: the first `stars` of the run pop in one after another.
class ShowStars : public Component {
public:
    std::vector<Ref<GameObject>> stars;  // hidden until their turn
    float interval = 0.35f;              // real seconds between two stars
    const char* kindName() const override { return "ShowStars"; }

protected:
    void start() override;

private:
    Task popIn(int n);
};

}  // namespace qv
