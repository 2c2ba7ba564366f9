#pragma once
#include "engine/Component.h"
#include "game/play/LevelPart.h"

namespace qv {

class GameObject;

// The large feedback animation of a player's guess: the card with the guess and its counts, trails
// above and below it, stars for a guess with correct digits. Its timeline calls the event handlers
// below at fixed points, on real time like the UI kit's animations.
class FeedbackAnimControl : public LevelPart {
public:
    using LevelPart::LevelPart;
    Ref<GameObject> upTrail, downtrail, starsEffect;
    Ref<GameObject> fb;             // the card
    Ref<GameObject> waitingAvatar;  // the opponent's waiting avatar, when the screen has one

    // Shows the card and runs the timeline; `stars` whether the stars effect joins in.
    void play(bool stars);
    bool playing() const { return playing_; }

    void showTrail(bool show);
    void ShowStarsEffect(bool show);
    void HideWaitingAvatar();
    void runOutAnim();
    void endAnim();
    const char* kindName() const override { return "FeedbackAnimControl"; }

    static constexpr float kTrailsAt = 0.0f, kStarsAt = 0.25f, kAvatarAt = 0.5f, kRunOutAt = 1.8f, kEndAt = 2.1f;

private:
    Task timeline(bool stars);
    bool playing_ = false;
};

}  // namespace qv
