#pragma once
#include <random>
#include <vector>

#include "ui/UiElement.h"

namespace qv {

// Fireworks bursts or falling snow, simulated on game time with a generator of its own so effects
// never disturb the game's seeded random sequence.
class ParticleEffect : public UiElement {
public:
    enum class Kind { Fireworks, Snow };
    Kind kind = Kind::Fireworks;
    bool playOnStart = true;
    bool loop = true;
    float duration = 6;  // seconds a non-looping effect emits

    struct Particle {
        float x, y, vx, vy, life, maxLife, size;
        Color color;
    };
    void play();
    void stop();
    bool isPlaying() const { return playing_; }
    const std::vector<Particle>& particles() const { return parts_; }

    ParticleEffect() { raycastTarget = false; }
    void draw(DrawList& dl, const Rect& r, float alpha) const override;
    const char* kindName() const override { return "ParticleEffect"; }

protected:
    void start() override;
    void update() override;

private:
    void burst();
    std::vector<Particle> parts_;
    std::minstd_rand rng_{12345};
    bool playing_ = false;
    float clock_ = 0, nextEmit_ = 0;
};

}  // namespace qv
