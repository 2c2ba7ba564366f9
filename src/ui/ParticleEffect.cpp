/*
 * Emits firework bursts or snowflakes over the element's rect, moves them each update and draws
 * them as one command of dots. play restarts the emission clock. When a non-looping run ends,
 * emission stops but live particles finish, while stop removes them at once.
 */
#include "ui/ParticleEffect.h"

#include <cmath>

#include "engine/GameObject.h"
#include "engine/Time.h"

namespace qv {

namespace {
// Maps the generator's lowest value to a and its highest to b.
float uni(std::minstd_rand& g, float a, float b) { return a + (b - a) * static_cast<float>(g() - g.min()) / static_cast<float>(g.max() - g.min()); }
const Color kFireworkColors[] = {palette::accent, palette::correct, palette::misplaced, palette::stars, Color::rgb(0xFF6FB5)};
}  // namespace

void ParticleEffect::start() {
    if (playOnStart) play();
}

void ParticleEffect::play() {
    playing_ = true;
    clock_ = 0;
    nextEmit_ = 0;
}

void ParticleEffect::stop() {
    playing_ = false;
    parts_.clear();
}

void ParticleEffect::burst() {
    const Rect& r = worldRect();
    const float cx = uni(rng_, r.x + r.w * 0.15f, r.x + r.w * 0.85f), cy = uni(rng_, r.y + r.h * 0.1f, r.y + r.h * 0.5f);
    // The 5 must match the length of kFireworkColors.
    const Color c = kFireworkColors[rng_() % 5];
    for (int i = 0; i < 40; ++i) {
        const float a = uni(rng_, 0, 6.2832f), s = uni(rng_, 150, 520);
        parts_.push_back({cx, cy, std::cos(a) * s, std::sin(a) * s, 0, uni(rng_, 0.9f, 1.5f), uni(rng_, 8, 14), c});
    }
}

void ParticleEffect::update() {
    const float dt = Time::deltaTime();
    if (playing_) {
        clock_ += dt;
        if (!loop && clock_ > duration) playing_ = false;
        const Rect& r = worldRect();
        // Nothing is emitted until the effect has a place on the canvas.
        while (playing_ && clock_ >= nextEmit_ && r.w > 0 && r.h > 0) {
            if (kind == Kind::Fireworks) {
                burst();
                nextEmit_ += uni(rng_, 0.35f, 0.7f);
            } else {
                // Starts 10 units above the top edge and lives r.h / 80 seconds: a rect 800 high
                // gives 10.
                parts_.push_back({uni(rng_, r.x, r.x + r.w), r.y - 10, uni(rng_, -30, 30), uni(rng_, 60, 160), 0,
                                  r.h / 80.0f, uni(rng_, 6, 14), Color::rgb(0xFFFFFF, 220)});
                // nextEmit_ steps from its own value, not from clock_, so a slow frame catches up:
                // a first frame of 0.2 s emits the flakes due at 0, 0.06, 0.12 and 0.18.
                nextEmit_ += 0.06f;
            }
        }
    }
    const float gravity = kind == Kind::Fireworks ? 380.0f : 0.0f;
    for (auto& p : parts_) {
        p.vy += gravity * dt;
        p.x += p.vx * dt;
        p.y += p.vy * dt;
        p.life += dt;
        // Size shifts the phase, so flakes of different sizes do not sway in step.
        if (kind == Kind::Snow) p.vx += std::sin(p.life * 2 + p.size) * 10 * dt;
    }
    // What stays has life below maxLife, so the fade in draw stays above 0.
    std::erase_if(parts_, [](const Particle& p) { return p.life >= p.maxLife; });
}

void ParticleEffect::draw(DrawList& dl, const Rect& r, float alpha) const {
    if (parts_.empty()) return;
    auto& c = dl.add(DrawCmd::Dots, r);
    c.dots.reserve(parts_.size());
    for (auto& p : parts_) {
        const float fade = 1 - p.life / p.maxLife;
        c.dots.push_back({p.x, p.y, p.size, p.color.withAlpha(p.color.a / 255.0f * fade * alpha)});
    }
}

}  // namespace qv
