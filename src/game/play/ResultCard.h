#pragma once
#include <functional>
#include <vector>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"
#include "game/rules/LevelEnums.h"
#include "game/play/LevelPart.h"

namespace qv {

class Text;

// The result card's figures: the stars popping in, the score counting up, a duel's medal count.

// The result card's stars: the first `stars` of the run pop in one after another.
class ShowStars : public LevelPart {
public:
    using LevelPart::LevelPart;
    std::vector<Ref<GameObject>> stars;  // hidden until their turn
    float interval = 0.35f;              // real seconds between two stars
    const char* kindName() const override { return "ShowStars"; }

protected:
    void start() override;

private:
    Task popIn(int n);
};

// The result card's score: counts up by 65 per fixed step to the run's score; shows the new-best badge
// when the run set one, once the count has reached it.
class ScoreCounter : public LevelPart {
public:
    using LevelPart::LevelPart;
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

// A medal count on a duel's result card: the player's own, or the opponent's as received in the duel.
class MedalCount : public Component {
public:
    PlayerType player = PlayerType::Player;
    Ref<Text> medalCount;
    const char* kindName() const override { return "MedalCount"; }

protected:
    void start() override;
};

// The player's medals with the one just won arriving: the old count fades in after 1 s, the new one
// replaces it 0.5 s later (real time, so a paused game still shows it).
class MedalCountDelayed : public Component {
public:
    Ref<Text> count;
    const char* kindName() const override { return "MedalCountDelayed"; }

protected:
    void start() override;

private:
    Task reveal(int medals);
};

}  // namespace qv
