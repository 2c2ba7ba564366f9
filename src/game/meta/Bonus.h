#pragma once
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"

namespace qv {

class Text;

// The result screen's coin bonus: the win's bonus, and once a coins video has been watched on this
// screen, the bonus with the video's coins added. A bonus of nothing hides its row ("+0" says nothing).
class Bonus : public Component {
public:
    Ref<Text> text;  // its own label when unset
    Ref<GameObject> row;  // hidden while the bonus is 0
    bool wasSet = false;
    const char* kindName() const override { return "Bonus"; }

protected:
    void start() override;
    void update() override;

private:
    void show(int value);
};

}  // namespace qv
