#pragma once
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"

namespace qv {

class CanvasGroup;

// The intro, drawn in code in place of a movie: on black, the logo's letter blocks drop in one by one,
// the tagline appears, then the whole fades out. Any key or touch skips it. Runs on real time.
class PlayIntro : public Component {
public:
    std::string movie = "Splash.mp4";  // the movie a platform with a player would show instead
    std::vector<Ref<GameObject>> blocks;  // drop in left to right
    Ref<GameObject> tagline;
    Event<> onFinished;

    static constexpr float kBlockStart = 0.2f, kBlockStep = 0.16f, kBlockTime = 0.28f;
    static constexpr float kHold = 2.1f, kFade = 0.4f;

    bool finished() const { return finished_; }
    void skip() { finish(); }
    const char* kindName() const override { return "PlayIntro"; }

protected:
    void start() override;
    void update() override;

private:
    void finish();
    void pose();
    float t_ = 0;
    bool finished_ = false, started_ = false;
    CanvasGroup* group_ = nullptr;
};

}  // namespace qv
