#include "platform/SoundSynth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/Debug.h"

namespace qv {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kTableSize = 4096;

// A sine table with a guard point; cheaper than std::sin for every sample of every voice.
const std::array<float, kTableSize + 1>& sineTable() {
    static const auto table = [] {
        std::array<float, kTableSize + 1> t{};
        for (int i = 0; i <= kTableSize; ++i) t[i] = static_cast<float>(std::sin(2.0 * kPi * i / kTableSize));
        return t;
    }();
    return table;
}

// The oscillator for one phase in [0, 1).
struct Oscillator {
    Wave wave;
    uint32_t noise = 0x9E3779B9u;  // a fixed seed keeps renders identical from run to run

    float operator()(double phase) {
        switch (wave) {
            case Wave::Sine: {
                double x = phase * kTableSize;
                int i = static_cast<int>(x);
                float f = static_cast<float>(x - i);
                const auto& t = sineTable();
                return t[i] + (t[i + 1] - t[i]) * f;
            }
            case Wave::Triangle: return static_cast<float>(4.0 * std::abs(phase - 0.5) - 1.0);
            case Wave::Saw: return static_cast<float>(2.0 * phase - 1.0);
            case Wave::Square: return phase < 0.5 ? 1.0f : -1.0f;
            case Wave::Noise:
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                return static_cast<float>(noise) / 2147483648.0f - 1.0f;
        }
        return 0.0f;
    }
};

// Linear attack and decay, then a curved release from wherever the envelope stood.
struct Envelope {
    double a, d, s, holdEnd, r;
    double before(double t) const {
        if (t < a) return t / a;
        if (t < a + d) return 1.0 - (1.0 - s) * (t - a) / d;
        return s;
    }
    double operator()(double t) const {
        if (t < holdEnd) return before(t);
        double x = std::min(1.0, (t - holdEnd) / r);
        return before(holdEnd) * (1.0 - x) * (1.0 - x);
    }
};

void renderNote(const SynthNote& n, std::vector<float>& mix, size_t frames, bool loop) {
    const double sr = SoundSynth::kSampleRate;
    const size_t start = static_cast<size_t>(std::llround(n.start * sr));
    const size_t count = static_cast<size_t>(std::ceil((n.hold + n.release) * sr));
    if (count == 0 || frames == 0 || (!loop && start >= frames)) return;

    const Envelope env{n.attack, n.decay, n.sustain, n.hold, n.release};
    const double panAngle = (n.pan + 1.0) * kPi / 4.0;
    const float gl = static_cast<float>(std::cos(panAngle) * n.amp);
    const float gr = static_cast<float>(std::sin(panAngle) * n.amp);
    const bool chorus = n.detuneCents > 0.0 && n.wave != Wave::Noise;
    const double spread = chorus ? std::pow(2.0, n.detuneCents / 2400.0) : 1.0;
    double inc = n.freq / sr;
    const double glide = std::pow(n.freqEnd / n.freq, 1.0 / static_cast<double>(count));
    // Two one-pole stages: a gentle 12 dB per octave roll-off that takes the edge off saw and square.
    const float lpA = n.lowpass > 0.0 ? static_cast<float>(1.0 - std::exp(-2.0 * kPi * n.lowpass / sr)) : 1.0f;
    float lp1 = 0.0f, lp2 = 0.0f;
    double p1 = 0.0, p2 = 0.25;
    Oscillator o1{n.wave}, o2{n.wave};

    for (size_t i = 0; i < count; ++i) {
        size_t at = start + i;
        if (at >= frames) {
            if (!loop) break;
            at %= frames;
        }
        float v = o1(p1);
        if (chorus) v = 0.5f * (v + o2(p2));
        lp1 += lpA * (v - lp1);
        lp2 += lpA * (lp1 - lp2);
        float e = static_cast<float>(env(static_cast<double>(i) / sr));
        float s = lp2 * e;
        mix[2 * at] += s * gl;
        mix[2 * at + 1] += s * gr;
        p1 += inc / spread;
        p1 -= std::floor(p1);
        if (chorus) {
            p2 += inc * spread;
            p2 -= std::floor(p2);
        }
        inc *= glide;
    }
}

}  // namespace

size_t SoundSynth::loadText(const std::string& text) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("sounds") || !doc.at("sounds").is_array()) {
        Debug::logWarning("SoundSynth: the sound list is not a JSON object with a 'sounds' array");
        return 0;
    }
    std::map<std::string, SoundRecipe> seen;
    for (const SoundRecipe& r : recipes_) seen.emplace(r.name, r);
    size_t added = 0;
    for (const nlohmann::json& entry : doc.at("sounds")) {
        auto r = parseSoundRecipe(entry, seen);
        if (!r) continue;
        if (seen.count(r->name)) {
            Debug::logWarning("SoundSynth: skipped a second sound named '" + r->name + "'");
            continue;
        }
        seen.emplace(r->name, *r);
        recipes_.push_back(std::move(*r));
        ++added;
    }
    return added;
}

size_t SoundSynth::loadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Debug::logWarning("SoundSynth: cannot read " + path);
        return 0;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return loadText(text.str());
}

const SoundRecipe* SoundSynth::find(const std::string& name) const {
    for (const SoundRecipe& r : recipes_)
        if (r.name == name) return &r;
    return nullptr;
}

Pcm SoundSynth::render(const SoundRecipe& recipe) {
    const size_t frames = static_cast<size_t>(std::ceil(recipe.length * kSampleRate));
    std::vector<float> mix(frames * 2, 0.0f);
    for (const SynthNote& n : recipe.notes) renderNote(n, mix, frames, recipe.loop);

    float gain = static_cast<float>(std::pow(10.0, recipe.gainDb / 20.0));
    float peak = 0.0f;
    for (float s : mix) peak = std::max(peak, std::abs(s * gain));
    // Wrapping 16-bit samples would crackle; a sound that would clip is turned down instead.
    constexpr float kCeiling = 0.99f;
    if (peak > kCeiling) {
        Debug::logWarning("SoundSynth: '" + recipe.name + "' would clip; turned down");
        gain *= kCeiling / peak;
    }
    Pcm pcm;
    pcm.samples.resize(mix.size());
    for (size_t i = 0; i < mix.size(); ++i)
        pcm.samples[i] = static_cast<int16_t>(std::lrint(std::clamp(mix[i] * gain, -1.0f, 1.0f) * 32767.0f));
    return pcm;
}

std::vector<std::pair<std::string, Pcm>> SoundSynth::renderAll() const {
    std::vector<std::pair<std::string, Pcm>> out;
    out.reserve(recipes_.size());
    for (const SoundRecipe& r : recipes_) out.emplace_back(r.name, render(r));
    return out;
}

}  // namespace qv
