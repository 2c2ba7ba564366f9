#include "scenes/MenuChrome.h"

#include "game/play/ResultCard.h"
#include "game/play/Labels.h"
#include "game/meta/StoreItem.h"
#include "app/navigation/ButtonClickHandle.h"
#include "ui/LayoutGroup.h"
#include "ui/Widgets.h"

namespace qv::menu {

GameObject* logo(GameObject* parent, float x, float y, float letterSize) {
    auto* row = GameObject::create("Logo", parent);
    const float scale = letterSize / 120;
    const float bw = 142 * scale, bh = 170 * scale, gap = 18 * scale;
    const float w = 6 * bw + 5 * gap;
    row->rect.setBox(x + (960 - w) / 2, y, w, bh);
    const std::string letters = "QORVEX";
    for (size_t i = 0; i < letters.size(); ++i) {
        const bool odd = i % 2;
        auto* block = widgets::panel(row, std::string("L") + letters[i], odd ? palette::raised : palette::accent,
                                     30 * scale);
        block->rect.setBox(static_cast<float>(i) * (bw + gap), 0, bw, bh);
        widgets::label(block, "Text", std::string(1, letters[i]), letterSize, true, odd ? palette::text : palette::bgTop)
            ->raycastTarget = false;
    }
    return row;
}

GameObject* topBar(GameObject* root, const std::string& title) {
    auto* top = GameObject::create("TopBar", root);
    top->rect.setBox(0, 0, 1080, 200);
    auto* back = widgets::iconButton(top, "Back", "back");
    back->gameObject()->rect.setBox(40, 50, 110, 110);
    back->onClick.add(back, [] { ButtonClickHandle::goBack(); });
    auto* t = widgets::label(top, "Title", title, 72, true);
    t->gameObject()->rect.setBox(170, 40, 740, 130);
    return top;
}

namespace {
Text* chip(GameObject* row, const std::string& name, const std::string& icon, Color tint, float x, float w) {
    auto* c = widgets::panel(row, name, palette::panel, 55);
    c->rect.setBox(x, 0, w, 110);
    widgets::icon(c, "Icon", icon, tint)->gameObject()->rect.setBox(18, 18, 74, 74);
    auto* v = widgets::label(c, "Value", "0", 48, true, palette::text);
    v->gameObject()->rect.setBox(100, 0, w - 120, 110);
    v->halign = HAlign::Right;
    return v;
}
}  // namespace

GameObject* wallet(GameObject* parent, float y) {
    auto* row = GameObject::create("Wallet", parent);
    row->rect.setBox(40, y, 1000, 110);
    const float w = 310, gap = (1000 - 3 * w) / 2;
    auto* coins = chip(row, "Coins", "coin", palette::coins, 0, w);
    coins->gameObject()->parent()->addComponent<SetCoins>()->textField = coins;
    auto* medals = chip(row, "Medals", "medal", palette::medals, w + gap, w);
    medals->gameObject()->parent()->addComponent<MedalCount>()->medalCount = medals;
    auto* score = chip(row, "Score", "trophy", palette::stars, 2 * (w + gap), w);
    score->gameObject()->parent()->addComponent<SetScore>()->scoreText = score;
    return row;
}

void heading(GameObject* parent, const std::string& name, const std::string& text, float x, float y, float w,
             float size) {
    auto* h = widgets::label(parent, name, text, size, true);
    h->gameObject()->rect.setBox(x, y, w, size * 1.5f);
    h->halign = HAlign::Left;
}

}  // namespace qv::menu
