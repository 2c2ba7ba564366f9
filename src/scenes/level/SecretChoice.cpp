#include <algorithm>

#include "game/play/Labels.h"
#include "game/play/InputBlock.h"
#include "game/play/SecretNumberChoice.h"
#include "game/play/MiniNumpad.h"
#include "game/play/LevelControl.h"
#include "game/rules/LevelManager.h"
#include "scenes/level/LevelScreen.h"
#include "ui/LayoutGroup.h"
#include "ui/UiSystem.h"
#include "ui/Widgets.h"

namespace qv {

namespace {

constexpr float kSlotW = 760, kBlockGap = 14, kBlockH = 130;

// "THE NUMBER WAS 1234" under a result word, so a lost run still tells what was hidden.
void addAnswer(GameObject* effect) {
    // The caller passes findChild's result unchecked, so a missing effect ends here.
    if (!effect) return;
    auto* row = GameObject::create("Answer", effect);
    row->rect.anchorAt(0.5f, 0.5f, 1000, 80, 0, 160);
    auto* cap = widgets::label(row, "Caption", "THE NUMBER WAS", 40, true, palette::textDim);
    cap->halign = HAlign::Right;
    cap->gameObject()->rect.setBox(0, 0, 600, 80);
    auto* digits = widgets::label(row, "HiddenNumber", "", 64, true);
    digits->halign = HAlign::Left;
    digits->gameObject()->rect.setBox(630, 0, 370, 80);
    digits->gameObject()->addComponent<HiddenNumber>()->label = digits;
}

// Makes room in the card for the pop-up pad under the own-number blocks while it is open: the card grows
// at the bottom (what sits below the blocks moves down with it) and, where that would leave the screen,
// moves up. So the pad covers none of the card's rows, RANDOM, a countdown or START. It lives on the pad,
// so the room is there the moment the pad shows.
class PadRoom : public Component {
public:
    Ref<GameObject> card, blocks;
    std::vector<Ref<GameObject>> below;  // placed from the card's top, under the blocks (START follows the bottom)
    const char* kindName() const override { return "PadRoom"; }

protected:
    void onEnable() override {
        if (!card || !blocks || grown_) return;
        RectTransform& r = card->rect;
        baseMin_ = r.offsetMin;
        baseMax_ = r.offsetMax;
        UiSystem::layout(card.get());
        const Rect c = r.world, b = blocks->rect.world;
        const float padH = gameObject()->rect.offsetMax.y - gameObject()->rect.offsetMin.y;
        // The first thing under the blocks: START (from the bottom) or what `below` lists.
        float nextTop = c.y + c.h;
        for (const auto& child : card->children())
            if (GameObject* o = child.get(); o != gameObject() && o->activeSelf() && o->rect.world.y >= b.y + b.h - 1)
                nextTop = std::min(nextTop, o->rect.world.y);
        grown_ = std::max(0.0f, b.y + b.h + 2 * kPadGap + padH - nextTop);
        r.offsetMax.y += grown_;
        for (auto& o : below)
            if (o) o->rect.offsetMin.y += grown_, o->rect.offsetMax.y += grown_;
        const float over = c.y + c.h + grown_ - (UiSystem::kCanvasH - 16);
        if (over > 0) r.offsetMin.y -= over, r.offsetMax.y -= over;
    }
    void onDisable() override {
        if (!card || !grown_) return;
        card->rect.offsetMin = baseMin_;
        card->rect.offsetMax = baseMax_;
        for (auto& o : below)
            if (o) o->rect.offsetMin.y -= grown_, o->rect.offsetMax.y -= grown_;
        grown_ = 0;
    }

private:
    static constexpr float kPadGap = 12;
    float grown_ = 0;
    Vec2 baseMin_, baseMax_;
};

}  // namespace

void buildSecretChoice(LevelScreen& s) {
    auto lvl = s.ctx.levels().currentLevel;
    if (!lvl) return;
    if (!s.ctx.levels().currentPuzzle && s.effects)
        for (const char* name : {"DefeatEffect", "TimesUp", "OutOfTries"}) addAnswer(s.effects->findChild(name));

    if (!LevelControl::isDuelType(lvl->type) || !s.preLevel) return;
    GameObject* slot = s.preLevel->findChild("Card/SecretNumberChoice");
    GameObject* card = s.preLevel->findChild("Card");
    if (!slot || !card) return;

    auto* cap = widgets::label(slot, "Caption", "YOUR SECRET NUMBER", 34, true, palette::textDim);
    cap->halign = HAlign::Left;
    cap->gameObject()->rect.setBox(0, 0, 500, 60);
    auto* rnd = widgets::button(slot, "Randomize", "RANDOM", false, 34);
    rnd->gameObject()->rect.setBox(kSlotW - 220, 0, 220, 60);

    auto* blocks = GameObject::create("SecretBlocks", slot);
    blocks->rect.setBox(0, 78, kSlotW, kBlockH);
    auto* row = blocks->addComponent<LayoutGroup>();
    row->kind = LayoutGroup::Kind::Row;
    row->spacing = kBlockGap;
    row->center = true;
    row->stretchCross = true;

    // The pad draws over the card, in the room PadRoom makes for it under the blocks.
    GameObject* padObj = MiniNumpad::build(card, "MiniNumpad");
    auto* room = padObj->addComponent<PadRoom>();
    room->card = card;
    room->blocks = blocks;
    if (GameObject* hint = card->findChild("Hint")) room->below.emplace_back(hint);
    const int len = std::max(1, lvl->numberLen);
    const float blockW = std::min(100.0f, (kSlotW - static_cast<float>(len - 1) * kBlockGap) / static_cast<float>(len));
    auto* choice = slot->addComponent<SecretNumberChoice>();
    choice->blockParent = blocks;
    choice->pad = padObj->getComponent<MiniNumpad>();
    choice->inputBlock = [blockW](GameObject* parent) { return InputBlock::build(parent, "SecretBlock", blockW, kBlockH); };
    Ref<SecretNumberChoice> ref(choice);
    rnd->onClick.add(choice, [ref] {
        if (ref) ref->randomizeNumber();
    });
}

}  // namespace qv
