#include <vector>

#include "game/meta/AdContainer.h"
#include "engine/Ref.h"
#include "game/play/LevelControl.h"
#include "game/rules/LevelManager.h"
#include "scenes/level/LevelScreen.h"

namespace qv {

namespace {

constexpr float kBannerH = 150;  // a standard banner's height on this canvas
constexpr float kBannerY = 1920 - kBannerH;

// Moves the play areas up to leave the bottom strip to the banner, once the banner is on show. The slot stays
// open for the rest of the run: the banner goes when the result plays, and the board should not jump then.
class BannerSlot : public Component {
public:
    struct Box {
        Ref<GameObject> area;
        float y, h;
    };
    Ref<AdContainer> container;
    std::vector<Box> boxes;
    const char* kindName() const override { return "BannerSlot"; }

protected:
    void update() override {
        if (open_ || !container || !container->adVisible) return;
        open_ = true;
        for (auto& b : boxes)
            if (b.area) b.area->rect.setBox(0, b.y, 1080, b.h);
    }

private:
    bool open_ = false;
};

}  // namespace

void buildBannerArea(LevelScreen& s) {
    auto lvl = s.ctx.levels().currentLevel;
    if (!s.root || !s.control || !lvl || LevelControl::isDuelType(lvl->type)) return;

    auto* o = GameObject::create("AdContainer", s.root);
    o->rect.setBox(0, kBannerY, 1080, kBannerH);
    auto* ad = o->addComponent<AdContainer>();
    ad->position = AdContainer::AdPosition::Bottom;
    o->setActive(false);  // the START press shows it
    s.adBanner = o;
    s.control->adContainer = o;

    // With the banner: the race bar keeps its one lane (no opponent's outside duels), the clock row and the
    // history give up a little each; board, abilities and pad keep their size and move up as one.
    auto* slot = s.root->addComponent<BannerSlot>();
    slot->container = ad;
    slot->boxes = {{s.race, 160, 100},  {s.info, 260, 160},      {s.history, 420, 610},
                   {s.board, 1030, 240}, {s.abilities, 1270, 120}, {s.numpad, 1390, kBannerY - 1390}};
}

}  // namespace qv
