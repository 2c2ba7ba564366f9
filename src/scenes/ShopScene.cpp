#include "scenes/ShopScene.h"

#include "game/meta/AdContainer.h"
#include "game/play/Ability.h"
#include "game/meta/Store.h"
#include "game/meta/StoreCatalog.h"
#include "game/meta/StoreItem.h"
#include "engine/Input.h"
#include "engine/SceneManager.h"
#include "game/sound/AudioManager.h"
#include "scenes/Game.h"
#include "app/navigation/PreviousSceneLoader.h"
#include "game/play/Tooltip.h"
#include "ui/Widgets.h"

namespace qv {

namespace {

constexpr float kPackW = 465, kPackH = 300, kRowH = 128, kRowGap = 14;

void goBack(PreviousSceneLoader* loader) {
    AudioManager::PlaySound("MenuClick");
    if (loader->previousScenes.empty())
        SceneManager::loadScene(Game::firstScene());  // opened directly: back still leads somewhere
    else
        loader->LoadPreviousScene();
}

// The back key is the shared navigation's; this covers a run without it.
class ShopBackKey : public Component {
public:
    const char* kindName() const override { return "ShopBackKey"; }

protected:
    void update() override {
        if (Input::backPressed() && !PreviousSceneLoader::instance()) goBack(PreviousSceneLoader::get());
    }
};

GameObject::Prefab plusLabel(float x, float y, float w, float h, float size) {
    return [=](GameObject* parent) {
        auto* t = widgets::label(parent, "AddEffect", "+0", size, true, palette::correct);
        t->gameObject()->rect.setBox(x, y, w, h);
        return t->gameObject();
    };
}

void caption(GameObject* root, const std::string& name, const std::string& text, float y) {
    auto* t = widgets::label(root, name, text, 40, true, palette::textDim);
    t->gameObject()->rect.setBox(60, y, 960, 60);
    t->halign = HAlign::Left;
}

void packCard(GameObject* parent, const StoreCatalog::Pack& pack, float x, float y, GameObject* spawn) {
    auto* card = widgets::panel(parent, pack.id, palette::raised);
    card->rect.setBox(x, y, kPackW, kPackH);
    widgets::icon(card, "Icon", "coins", palette::coins)->gameObject()->rect.setBox(30, 36, 110, 110);
    auto* amount = widgets::label(card, "Amount", "+" + std::to_string(Store::coinsOf(pack.id)), 64, true, palette::coins);
    amount->gameObject()->rect.setBox(160, 30, 280, 80);
    amount->halign = HAlign::Left;
    auto* name = widgets::label(card, "Name", "", 38, false, palette::textDim);
    name->gameObject()->rect.setBox(160, 104, 280, 50);
    name->halign = HAlign::Left;
    auto* buy = widgets::button(card, "Buy", "", true, 52);
    buy->gameObject()->rect.setBox(30, 180, kPackW - 60, 92);
    auto* item = card->addComponent<StoreItem>();
    item->isCoins = true;
    item->itemPackName = pack.id;
    item->itemName = pack.name;
    item->price = static_cast<float>(pack.price);
    item->priceText = buy->gameObject()->getComponentInChildren<Text>();
    item->nameText = name;
    if (spawn) item->coinsBoughtSpawn = spawn;  // one item shows the coins that arrive, by the coins label
    item->addEffect = plusLabel(0, 0, 260, 70, 56);
    item->itemButton = buy;
    buy->onClick.add(item, [item] {
        AudioManager::PlaySound("MenuClick");
        item->buyCoins();
    });
}

StoreItem* abilityRow(GameObject* parent, const StoreCatalog::AbilityItem& a, float y) {
    static const char* names[] = {"Reveal", "Scout", "Link", "Freeze", "Stall"};
    // Named by the ability, whatever the catalogue calls it on screen.
    auto* row = widgets::panel(parent, names[static_cast<int>(a.ability)], palette::raised);
    row->rect.setBox(0, y, 960, kRowH);
    // The ability as the level screen draws it.
    const Ability::Look look = Ability::lookOf(a.ability);
    auto* disc = widgets::panel(row, "IconDisc", a.ability == Abilities::Freeze ? look.disc : palette::panel, 999);
    disc->rect.setBox(22, 16, 96, 96);
    widgets::icon(disc, "Icon", look.icon, look.tint)->gameObject()->rect.stretch(18, 18, 18, 18);
    auto* badge = widgets::panel(row, "Stock", palette::accent, 999);
    badge->rect.setBox(88, 8, 52, 52);
    auto* stock = widgets::label(badge, "Text", "0", 28, true, palette::bgTop);
    auto* name = widgets::label(row, "Name", "", 46, true);
    name->gameObject()->rect.setBox(160, 14, 430, 58);
    name->halign = HAlign::Left;
    auto* about = widgets::label(row, "About", a.about, 30, false, palette::textDim);
    about->gameObject()->rect.setBox(160, 70, 470, 46);
    about->halign = HAlign::Left;
    about->wrap = false;
    auto* buy = widgets::button(row, "Buy", "", false, 48);
    buy->gameObject()->rect.setBox(650, 19, 288, 90);
    widgets::icon(buy->gameObject(), "Coin", "coin", palette::coins)->gameObject()->rect.setBox(36, 20, 50, 50);
    auto* price = buy->gameObject()->getComponentInChildren<Text>();
    price->gameObject()->rect.setBox(96, 0, 170, 90);
    price->halign = HAlign::Left;
    auto* tip = widgets::panel(row, "NotEnoughCoins", palette::danger, 24);
    tip->rect.setBox(560, 19, 378, 90);
    widgets::label(tip, "Text", "Not enough coins", 36, true);
    tip->setActive(false);
    auto* tooltip = row->addComponent<Tooltip>();
    tooltip->tooltip = tip;

    auto* item = row->addComponent<StoreItem>();
    item->isCoins = false;
    item->itemName = a.amount > 1 ? a.name + " \u00D7" + std::to_string(a.amount) : a.name;
    item->price = a.price;
    item->amountToAdd = a.amount;
    item->ability = a.ability;
    item->priceText = price;
    item->nameText = name;
    item->amountLeft = stock;
    item->errorMessage = tooltip;
    item->addEffect = plusLabel(560, 0, 90, kRowH, 52);
    item->stockBadge = badge;
    item->itemButton = buy;
    buy->onClick.add(item, [item] {
        AudioManager::PlaySound("MenuClick");
        item->buyAbility();
    });
    return item;
}

}  // namespace

void buildShopScene(const ScreenContext& ctx) {
    ctx.navigation();
    const StoreCatalog& catalog = StoreCatalog::get();
    auto* root = widgets::screenRoot("Shop");
    root->addComponent<Store>();
    root->addComponent<ShopBackKey>();

    auto* top = GameObject::create("TopBar", root);
    top->rect.setBox(0, 0, 1080, 200);
    auto* back = widgets::iconButton(top, "Back", "back");
    back->gameObject()->rect.setBox(40, 50, 110, 110);
    back->onClick.add(back, [ctx] { goBack(&ctx.navigation()); });
    widgets::label(top, "Title", "SHOP", 88, true)->gameObject()->rect.setBox(170, 40, 740, 130);
    auto* coins = widgets::panel(top, "CoinsBox", palette::panel, 50);
    coins->rect.setBox(800, 60, 240, 90);
    widgets::icon(coins, "Icon", "coin", palette::coins)->gameObject()->rect.setBox(18, 15, 60, 60);
    auto* count = widgets::label(coins, "Coins", "0", 48, true, palette::coins);
    count->gameObject()->rect.setBox(86, 0, 130, 90);
    count->halign = HAlign::Right;
    count->gameObject()->addComponent<SetCoins>()->countSeconds = 0.4f;  // a purchase counts the coins down
    auto* spawn = GameObject::create("CoinsSpawn", top);
    spawn->rect.setBox(800, 150, 240, 70);
#ifdef QORVEX_DEVELOPER
    auto* dev = widgets::button(top, "TestAdd100", "+1000", false, 34);
    dev->gameObject()->rect.setBox(640, 75, 140, 60);
    dev->onClick.add(dev, [] { Store::testAdd100(); });
#endif

    caption(root, "PacksCaption", "COIN PACKS", 215);
    auto* packs = GameObject::create("Packs", root);
    packs->rect.setBox(60, 285, 960, 2 * kPackH + 30);
    for (size_t i = 0; i < catalog.packs.size() && i < 4; ++i)
        packCard(packs, catalog.packs[i], (i % 2) * (kPackW + 30), (i / 2) * (kPackH + 30), i == 0 ? spawn : nullptr);

    caption(root, "AbilitiesCaption", "ABILITIES", 945);
    auto* list = GameObject::create("Abilities", root);
    const float n = static_cast<float>(catalog.abilities.size());
    list->rect.setBox(60, 1015, 960, n * kRowH + std::max(0.0f, n - 1) * kRowGap);
    for (size_t i = 0; i < catalog.abilities.size(); ++i)
        if (auto* item = abilityRow(list, catalog.abilities[i], static_cast<float>(i) * (kRowH + kRowGap))) {
            item->coinsSpentSpawn = spawn;
            item->spendEffect = [](GameObject* parent) {
                auto* t = widgets::label(parent, "SpendEffect", "-0", 48, true, palette::danger);
                t->gameObject()->rect.setBox(0, 0, 240, 70);
                return t->gameObject();
            };
        }

    // A banner along the bottom, clear of the list.
    auto* banner = GameObject::create("Banner", root);
    banner->rect.setBox(0, 1770, 1080, 150);
    banner->addComponent<AdContainer>()->position = AdContainer::AdPosition::Bottom;
}

}  // namespace qv
