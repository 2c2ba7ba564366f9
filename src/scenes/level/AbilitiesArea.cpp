#include <algorithm>
#include <vector>

#include "game/play/Ability.h"
#include "game/play/EffectFlight.h"
#include "game/play/NumberPad.h"
#include "game/play/OpponentAbilities.h"
#include "game/play/ScoutEffect.h"
#include "game/play/Labels.h"
#include "game/meta/DailyChallenge.h"
#include "engine/Time.h"
#include "game/play/LevelControl.h"
#include "game/rules/LevelManager.h"
#include "scenes/level/LevelScreen.h"
#include "ui/CanvasGroup.h"
#include "ui/ParticleEffect.h"
#include "ui/UIView.h"
#include "ui/Widgets.h"

namespace qv {

namespace {

constexpr float kButton = 104, kRowH = 120;
// A scouted key's face: a deep green that keeps white digits readable.
constexpr Color kScoutedKey = Color::rgb(0x1E6B5C);

// Holds a visual, then fades it out by the end of its life (it is destroyed by whoever made it).
class FadeOverLife : public Component {
public:
    float hold = 1, fade = 1;
    const char* kindName() const override { return "FadeOverLife"; }

protected:
    void awake() override {
        group_ = getComponent<CanvasGroup>();
        if (!group_) group_ = gameObject()->addComponent<CanvasGroup>();
        group_->blocksRaycasts = false;
    }
    void update() override {
        age_ += Time::deltaTime();
        group_->alpha = std::clamp(1 - (age_ - hold) / std::max(fade, 0.01f), 0.0f, 1.0f);
    }

private:
    CanvasGroup* group_ = nullptr;
    float age_ = 0;
};

// A pill that is only drawn while its label has something to say.
class ShowWhenText : public Component {
public:
    Ref<Text> text;
    const char* kindName() const override { return "ShowWhenText"; }

protected:
    void update() override {
        auto* g = getComponent<CanvasGroup>();
        if (g && text) g->alpha = text->text().empty() ? 0.0f : 1.0f;
    }
};

GameObject* disc(GameObject* parent, const std::string& name, const std::string& iconName, Color fill, Color ink, float size) {
    auto* o = widgets::panel(parent, name, fill, size / 2);
    o->getComponent<Image>()->raycastTarget = false;
    o->rect.anchorAt(0.5f, 0.5f, size, size);
    widgets::icon(o, "Icon", iconName, ink)->gameObject()->rect.stretch(size * 0.2f, size * 0.2f, size * 0.2f, size * 0.2f);
    return o;
}

// A glowing ring over the revealed block's tile with the eye above it.
GameObject* revealVisual(GameObject* block) {
    GameObject* tile = block ? block->findChild("Tile") : nullptr;
    auto* o = GameObject::create("RevealEffect", tile ? tile : block);
    o->rect.stretch(-10, -10, -10, -10);
    auto* ring = o->addComponent<Image>();
    ring->color = palette::accent.withAlpha(0.18f);
    ring->radius = 34;
    ring->borderColor = palette::accent;
    ring->borderWidth = 6;
    ring->raycastTarget = false;
    auto* eye = disc(o, "Eye", "eye", palette::accent, palette::bgTop, 56);
    eye->rect.anchorAt(0.5f, 0, 56, 56, 0, -6);
    o->addComponent<FadeOverLife>()->hold = 3.5f;
    return o;
}

// The magnifier that sweeps over the number pad while a Scout runs.
GameObject* scoutVisual(GameObject* parent) {
    auto* o = GameObject::create("ScoutEffect", parent);
    o->rect.stretch();
    auto* veil = o->addComponent<Image>();
    veil->shape = Image::Shape::Rounded;
    veil->radius = 28;
    veil->color = palette::correct.withAlpha(0.12f);
    veil->borderColor = palette::correct;
    veil->borderWidth = 4;
    veil->raycastTarget = false;
    disc(o, "Lens", "search", palette::correct, palette::bgTop, 150);
    auto* g = o->addComponent<CanvasGroup>();
    g->blocksRaycasts = false;
    auto* v = o->addComponent<UIView>();
    v->showAnim = UIView::Anim::Scale;
    v->hideAnim = UIView::Anim::Fade;
    v->hideDuration = 0.3f;
    return o;
}

GameObject* linkVisual(GameObject* parent) {
    auto* o = disc(parent, "LinkEffect", "link", palette::misplaced, palette::bgTop, 84);
    o->addComponent<EffectFlight>();
    o->addComponent<FadeOverLife>()->hold = 2.2f;
    return o;
}

// Snow over the whole screen and a cold tint at its edges.
GameObject* snowVisual(GameObject* parent, const std::string& name, float seconds) {
    auto* o = GameObject::create(name, parent);
    o->rect.stretch();
    auto* tint = o->addComponent<Image>();
    tint->shape = Image::Shape::Solid;
    tint->color = palette::iceDeep.withAlpha(0.22f);
    tint->raycastTarget = false;
    auto* snow = GameObject::create("Snow", o);
    snow->addComponent<ParticleEffect>()->kind = ParticleEffect::Kind::Snow;
    auto* fade = o->addComponent<FadeOverLife>();
    fade->hold = seconds - 0.8f;
    fade->fade = 0.8f;
    return o;
}

struct Slot {
    Abilities ability;
    bool reusable;
    float coolDown;
};

Ability* abilityButton(GameObject* row, LevelControl* presenter, const Slot& s, float x) {
    const Ability::Look look = Ability::lookOf(s.ability);
    auto* b = widgets::iconButton(row, Ability::nameOf(s.ability), look.icon, look.tint);
    GameObject* o = b->gameObject();
    if (auto* disc = o->getComponent<Image>()) {
        disc->color = look.disc;
        disc->borderColor = Color::lerp(look.disc, look.tint, 0.35f);
    }
    o->rect.setBox(x, (kRowH - kButton) / 2, kButton, kButton);
    auto* badge = widgets::panel(o, "Stock", palette::accent, 19);
    badge->rect.setBox(kButton - 50, -8, 66, 38);  // room for "99+"
    badge->getComponent<Image>()->raycastTarget = false;
    auto* count = widgets::label(badge, "Count", "0", 26, true, palette::bgTop);
    auto* ab = o->addComponent<Ability>(presenter);
    ab->ability = s.ability;
    ab->AbilityButton = b;
    ab->amountLeft = count;
    ab->reusable = s.reusable;
    ab->coolDown = s.coolDown;
    return ab;
}

// The player's own number during a duel, with what the opponent's Reveal does to it.
GameObject* ownNumber(GameObject* row) {
    auto* pill = widgets::panel(row, "OwnNumber", palette::raised, 30);
    pill->rect.setBox(680, 12, 360, 96);
    auto* cap = widgets::label(pill, "Caption", "YOURS", 28, true, palette::textDim);
    cap->gameObject()->rect.setBox(18, 0, 110, 96);
    auto* digits = widgets::label(pill, "SecretNumber", "", 56, true);
    digits->gameObject()->rect.setBox(120, 0, 226, 96);
    digits->gameObject()->addComponent<SetSecretNumber>()->secretNumberText = digits;
    return pill;
}

}  // namespace

void buildAbilitiesArea(LevelScreen& s) {
    auto lvl = s.ctx.levels().currentLevel;
    if (!s.abilities || !lvl) return;
    // The daily challenge is played on the guesses alone.
    if (lvl->levelName == DailyChallenge::kLevelName) return;
    const bool duel = LevelControl::isDuelType(lvl->type);
    // Stall only means something where a step counter runs. Cool-downs outlast what the last use started
    // (a reveal's finish, a link's setting, a freeze), so two uses never overlap.
    std::vector<Slot> slots = {{Abilities::Reveal, true, 3}, {Abilities::Scout, false, 0}, {Abilities::Link, true, 3},
                               {Abilities::Freeze, true, 35}};
    if (lvl->type == LevelType::Steps) slots.push_back({Abilities::Stall, true, 1});

    const auto n = static_cast<float>(slots.size());
    const float gap = duel ? 44.0f : 64.0f;
    const float x0 = duel ? 40.0f : (1080 - n * kButton - (n - 1) * gap) / 2;
    GameObject* padObj = s.numpad;
    for (size_t i = 0; i < slots.size(); ++i) {
        Ability* ab = abilityButton(s.abilities, s.control, slots[i], x0 + static_cast<float>(i) * (kButton + gap));
        ab->revealEffect = revealVisual;
        ab->scoutSpawnPoint = padObj;
        ab->scoutEffect = scoutVisual;
        ab->linkSpawnPoint = ab->gameObject();
        ab->linkEffect = linkVisual;
        ab->snowSpawnPoint = s.effects;
        ab->freezeEffect = [](GameObject* p) { return snowVisual(p, "FreezeEffect", 3); };
    }

    // Scouted markers on the number pad's keys.
    if (s.numpad)
        for (auto& child : s.numpad->children()) {
            const int d = ScoutEffect::digitOfKey(child->name);
            if (d < 0 || (d > 9 && child->name != "Check")) continue;
            auto* se = child->addComponent<ScoutEffect>(s.control);
            se->scoutedButton = kScoutedKey;
            se->effect = [](GameObject* key) {
                auto* m = disc(key, "Scouted", "search", palette::correct, palette::bgTop, 40);
                m->rect.anchorAt(1, 0, 40, 40, -26, 26);
                return m;
            };
        }

    // A refused digit shakes the board (gently: the row is wide).
    if (s.board)
        if (GameObject* blocks = s.board->findChild("Blocks")) blocks->addComponent<InvalidLinkInput>(s.control)->strength = 0.06f;

    if (!duel) return;
    GameObject* own = ownNumber(s.abilities);
    // What an online opponent did to the player: a line under the opponent's panel and the visuals.
    auto* infoPill = widgets::panel(s.info, "OpponentAbilityPill", palette::iceDeep, 22);
    infoPill->rect.setBox(190, 150, 460, 44);
    infoPill->getComponent<Image>()->raycastTarget = false;
    auto* g = infoPill->addComponent<CanvasGroup>();
    g->blocksRaycasts = false;
    auto* info = widgets::label(infoPill, "OpponentAbilityInfo", "", 30, true, palette::ice);
    infoPill->addComponent<ShowWhenText>()->text = info;
    info->gameObject()->addComponent<OpponentAbilityUsed>()->info = info;
    auto* fx = own->addComponent<OpponentEffectActivated>();
    fx->snowSpawn = s.effects;
    fx->RevealEffect = [](GameObject* p) {
        auto* o = GameObject::create("ExposedEffect", p);
        o->rect.stretch(-8, -8, -8, -8);
        auto* ring = o->addComponent<Image>();
        ring->color = palette::danger.withAlpha(0.2f);
        ring->radius = 38;
        ring->borderColor = palette::danger;
        ring->borderWidth = 6;
        ring->raycastTarget = false;
        o->addComponent<FadeOverLife>()->hold = 2.2f;
        return o;
    };
    fx->FrozenEffect = [](GameObject* p) { return snowVisual(p, "FrozenEffect", 15); };
}

}  // namespace qv
