#pragma once
#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "game/ai/GameReview.h"
#include "game/play/LevelPart.h"
#include "game/play/RevealLog.h"

namespace qv {

class Feedback;
class Text;

// The "Show codes left" assist: how many numbers still fit every answer so far and what the abilities
// showed, shown on the board while the setting is on. It only reads the answers; a run played with it on is marked as assisted in
// the statistics.
class CodesLeft : public LevelPart {
public:
    using LevelPart::LevelPart;
    // Prefs key of the "Show codes left" setting: 1 on, 0 or absent off.
    static constexpr const char* kSettingKey = "ShowCodesLeft";
    static bool settingOn();

    Ref<Text> label;
    Ref<GameObject> pill;  // shown only while the setting is on

    // What the player was shown before the first guess: a puzzle's clue lines, its link and the digits
    // its number pad marks; nothing for other levels. The guesses of the run come on top.
    static ReviewInput priorOfCurrentLevel();
    // "1 code left", "1,296 codes left".
    static std::string caption(long long count);

    void follow(Feedback* feedback);
    long long count() const { return count_; }

    const char* kindName() const override { return "CodesLeft"; }

protected:
    void start() override;
    void update() override;

private:
    void recount();
    ReviewInput input_;
    RevealLog reveals_;
    long long count_ = 0;
};

}  // namespace qv
