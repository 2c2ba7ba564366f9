#pragma once
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"

namespace qv {

class Text;

// The result card's score: counts up by 65 per fixed step to the run's score; shows the new-best badge
// when the run set one, once the count has reached it.
class ScoreCounter : public Component {
public:
    static constexpr int kStep = 65;
    Ref<GameObject> highscore;
    Ref<Text> text;
    int target = 0;
    int cur = 0;
    const char* kindName() const override { return "ScoreCounter"; }

protected:
    void start() override;
    void fixedUpdate() override;

private:
    void showBadgeAtTheEnd();
    bool best_ = false;
};

}  // namespace qv
