#include "scenes/DailyRewardsLayout.h"

#include "game/meta/RandomizeReward.h"
#include "game/meta/RewardCatalog.h"
#include "game/meta/SetReward.h"
#include "ui/KitButton.h"
#include "ui/Widgets.h"

namespace qv {

namespace {
constexpr float kCardH = 1000, kSlot = 520;

// Paints one of a notification's buttons as its main action once the buttons exist (they are made after
// the template's layout), and the others plain.
class MainAction : public Component {
public:
    std::string button;
    const char* kindName() const override { return "MainAction"; }

protected:
    void start() override {
        GameObject* row = gameObject()->findChild("Buttons");
        if (!row) return;
        for (const auto& child : row->children()) {
            const bool main = child->name == button;
            if (auto* img = child->getComponent<Image>()) {
                img->color = main ? palette::accent : palette::raised;
                img->borderColor = Color::lerp(img->color, palette::text, 0.18f);
            }
            if (auto* t = child->getComponentInChildren<Text>()) t->color = main ? palette::bgTop : palette::text;
        }
    }
};
}  // namespace

void buildRatePromptContent(GameObject* card, const NotificationRequest&) {
    // The answers keep their order; the one the game hopes for is the one in the accent colour.
    card->addComponent<MainAction>()->button = "RATE US";
}

GameObject* buildRewardItem(GameObject* parent, const std::string& rewardName, int amount) {
    auto* o = GameObject::create("RewardItem", parent);
    o->rect.stretch();
    const bool coins = rewardName == "Coins";
    const Color tint = SetReward::tintFor(rewardName);
    auto* img = widgets::icon(o, "Icon", SetReward::iconFor(rewardName), tint);
    img->gameObject()->rect.setBox((kSlot - 230) / 2, 50, 230, 230);
    auto* value = widgets::label(o, "Amount", std::to_string(amount), 110, true, tint);
    value->gameObject()->rect.setBox(0, 290, kSlot, 130);
    auto* name = widgets::label(o, "Name", coins ? "COINS" : rewardName, 44, true, palette::textDim);
    name->gameObject()->rect.setBox(0, 420, kSlot, 70);
    auto* r = o->addComponent<SetReward>();
    r->rewardName = rewardName;
    r->amount = amount;
    r->icon = SetReward::iconFor(rewardName);
    r->iconImage = img;
    r->amountText = value;
    return o;
}

void buildDailyRewardsContent(GameObject* card, const NotificationRequest&) {
    card->rect.anchorAt(0.5f, 0.5f, 920, kCardH);
    // The message that comes with the notification is the rate prompt's; the draw speaks for itself.
    if (auto* m = card->findChild("Message")) m->setActive(false);
    auto* slot = widgets::panel(card, "Slot", palette::panel, 40);
    slot->rect.setBox((920 - kSlot) / 2, 210, kSlot, kSlot);
    auto* draw = slot->addComponent<RandomizeReward>();
    auto* wait = widgets::icon(slot, "Placeholder", "gift", palette::border);
    wait->gameObject()->rect.setBox((kSlot - 260) / 2, (kSlot - 260) / 2, 260, 260);
    draw->placeholder = wait->gameObject();
    for (const auto& item : RewardCatalog::get().dailyRewards) {
        const std::string name = item.rewardName;
        const int amount = item.amount;
        draw->rewards.push_back([name, amount](GameObject* parent) { return buildRewardItem(parent, name, amount); });
    }
    auto* hint = widgets::label(card, "Hint", "A new prize every day", 40, false, palette::textDim);
    hint->gameObject()->rect.setBox(40, 750, 840, 60);
    // The claim button is made after this layout; the draw finds it when it starts.
    Ref<GameObject> cardRef(card);
    draw->claimFinder = [cardRef]() -> KitButton* {
        GameObject* b = cardRef ? cardRef->findChild("Buttons/Claim reward") : nullptr;
        return b ? b->getComponent<KitButton>() : nullptr;
    };
}

}  // namespace qv
