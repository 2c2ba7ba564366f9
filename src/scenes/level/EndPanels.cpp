#include "scenes/level/EndPanels.h"

#include "game/play/MedalCount.h"
#include "game/play/PreLevelLabels.h"
#include "game/play/ScoreCounter.h"
#include "game/play/ShowStars.h"
#include "game/meta/Bonus.h"
#include "game/meta/RewardedVideoScript.h"
#include "game/meta/ShowEffect.h"
#include "game/rules/LevelControl.h"
#include "game/rules/LevelManager.h"
#include "app/navigation/ButtonClickHandle.h"
#include "app/navigation/LevelNavigation.h"
#include "ui/UIView.h"
#include "ui/Widgets.h"

namespace qv::endpanels {

namespace {

GameObject* card(GameObject* parent, const std::string& name, float h) {
    auto* root = GameObject::create(name, parent);
    root->rect.stretch();
    auto* dim = root->addComponent<Image>();
    dim->shape = Image::Shape::Solid;
    dim->color = palette::dim;  // the screen under the result takes no touches
    auto* c = widgets::panel(root, "Card", palette::panel);
    c->rect.anchorAt(0.5f, 0.5f, 920, h);
    auto* v = c->addComponent<UIView>();
    v->showAnim = UIView::Anim::Scale;
    v->showDuration = 0.25f;
    return c;
}

Text* line(GameObject* parent, const std::string& name, const std::string& text, float y, float h, float size, bool bold,
           Color color = palette::text) {
    auto* t = widgets::label(parent, name, text, size, bold, color);
    t->gameObject()->rect.setBox(40, y, 840, h);
    return t;
}

void heading(GameObject* c, const std::string& title, Color color) {
    line(c, "Title", title, 40, 110, 80, true, color);
    line(c, "LevelName", "", 150, 70, 44, true)->gameObject()->addComponent<SetLevelName>();
    line(c, "Mode", "", 215, 56, 34, false, palette::textDim)->gameObject()->addComponent<SetLevelMode>();
}

void stars(GameObject* c, float y) {
    auto* row = GameObject::create("Stars", c);
    row->rect.setBox(160, y, 600, 170);
    auto* show = row->addComponent<ShowStars>();
    for (int i = 0; i < 3; ++i) {
        const float x = 20.0f + 200.0f * static_cast<float>(i);
        const float lift = i == 1 ? 0 : 20;  // the middle star sits a little higher
        auto* slot = widgets::icon(row, "Slot" + std::to_string(i + 1), "star", palette::border);
        slot->gameObject()->rect.setBox(x, lift, 160, 160);
        auto* star = widgets::icon(row, "Star" + std::to_string(i + 1), "star", palette::stars);
        star->gameObject()->rect.setBox(x, lift, 160, 160);
        auto* v = star->gameObject()->addComponent<UIView>();
        v->showAnim = UIView::Anim::Scale;
        v->showDuration = 0.25f;
        star->gameObject()->setActive(false);
        show->stars.emplace_back(star->gameObject());
    }
}

void score(GameObject* c, float y) {
    line(c, "ScoreCaption", "SCORE", y, 50, 34, false, palette::textDim);
    auto* value = line(c, "Score", "0", y + 50, 120, 96, true);
    auto* counter = value->gameObject()->addComponent<ScoreCounter>();
    counter->text = value;
    auto* best = line(c, "NewBest", "NEW BEST!", y + 170, 60, 40, true, palette::stars);
    best->gameObject()->setActive(false);
    counter->highscore = best->gameObject();
}

void bonus(GameObject* c, float y) {
    // A soft glow behind the coins, switched on as the card settles when the win brought any.
    auto* glow = widgets::panel(c, "BonusEffect", palette::coins.withAlpha(0.16f), 45);
    glow->rect.setBox(240, y - 5, 440, 100);
    glow->getComponent<Image>()->raycastTarget = false;
    glow->setActive(false);
    auto* row = GameObject::create("BonusRow", c);
    row->rect.setBox(260, y, 400, 90);
    widgets::icon(row, "Icon", "coin", palette::coins)->gameObject()->rect.setBox(60, 10, 70, 70);
    auto* t = widgets::label(row, "Bonus", "+0", 64, true, palette::coins);
    t->halign = HAlign::Left;
    t->gameObject()->rect.setBox(150, 0, 250, 90);
    t->gameObject()->addComponent<Bonus>()->text = t;
    auto* effect = row->addComponent<ShowEffect>();
    effect->effect = glow;
    effect->autoShowAfter = 0.3f;  // as the card settles
}

// A rewarded video for 10 more coins, once per result card.
void coinsVideo(GameObject* c, float y) {
    auto* b = widgets::button(c, "WatchAdCoins", RewardedVideoScript::kAvailable, false, 32);
    b->gameObject()->rect.setBox(140, y, 640, 100);
    widgets::icon(b->gameObject(), "Play", "video", palette::accent)->gameObject()->rect.setBox(24, 22, 56, 56);
    auto* title = b->gameObject()->getComponentInChildren<Text>();
    title->gameObject()->rect.setBox(84, 0, 390, 100);
    title->wrap = false;
    auto* reward = widgets::label(b->gameObject(), "Reward", "+10", 40, true, palette::coins);
    reward->gameObject()->rect.setBox(474, 0, 100, 100);
    reward->halign = HAlign::Right;
    reward->wrap = false;
    widgets::icon(b->gameObject(), "Coin", "coin", palette::coins)->gameObject()->rect.setBox(580, 30, 40, 40);
    auto* video = b->gameObject()->addComponent<RewardedVideoScript>();
    video->button = b;
    video->title = title;
    b->onClick.add(video, [video] { video->showRewardedVideoOnce(RewardType::Coins); });
}

// A medal figure: the player's (arriving with the one just won) or the opponent's.
void medals(GameObject* c, const std::string& name, const std::string& caption, float x, float y, bool own, bool delayed) {
    auto* box = GameObject::create(name, c);
    box->rect.setBox(x, y, 360, 260);
    widgets::label(box, "Caption", caption, 34, false, palette::textDim)->gameObject()->rect.setBox(0, 0, 360, 50);
    widgets::icon(box, "Icon", "medal", palette::medals)->gameObject()->rect.setBox(130, 60, 100, 100);
    auto* t = widgets::label(box, "Count", "0", 72, true);
    t->gameObject()->rect.setBox(0, 170, 360, 90);
    if (own && delayed) {
        t->gameObject()->addComponent<MedalCountDelayed>()->count = t;
    } else {
        auto* m = t->gameObject()->addComponent<MedalCount>();
        m->player = own ? PlayerType::Player : PlayerType::Opponent;
        m->medalCount = t;
    }
}

// RESTART / HOME / NEXT along the bottom; the main way on sits on the right in the accent colour.
void buttons(GameObject* c, bool restart, bool next) {
    auto* row = GameObject::create("Buttons", c);
    row->rect.anchorMin = {0, 1};
    row->rect.anchorMax = {1, 1};
    row->rect.offsetMin = {40, -170};
    row->rect.offsetMax = {-40, -40};
    struct B {
        const char* name;
        const char* caption;
        void (*go)();
    };
    std::vector<B> list;
    // After a win the way on is the next level; after a loss, another try.
    if (restart && next) list.push_back({"Restart", "RESTART", LevelNavigation::restart});
    list.push_back({"Home", "HOME", LevelNavigation::home});
    if (restart && !next) list.push_back({"Restart", "RESTART", LevelNavigation::restart});
    if (next) list.push_back({"Next", "NEXT", LevelNavigation::next});
    const float n = static_cast<float>(list.size());
    const float w = (840 - 30 * (n - 1)) / n;
    for (size_t i = 0; i < list.size(); ++i) {
        auto* b = widgets::button(row, list[i].name, list[i].caption, i + 1 == list.size(), 44);
        b->gameObject()->rect.setBox(static_cast<float>(i) * (w + 30), 0, w, 130);
        b->onClick.add(b, list[i].go);
    }
}

// After a duel the way out is the duel menu; the room is left first.
void pvpHome(GameObject* c) {
    auto* row = GameObject::create("Buttons", c);
    row->rect.anchorMin = {0, 1};
    row->rect.anchorMax = {1, 1};
    row->rect.offsetMin = {190, -170};
    row->rect.offsetMax = {-190, -40};
    auto* b = widgets::button(row, "Home", "DUEL MENU", true, 52);
    b->onClick.add(b, [] { ButtonClickHandle::PVPMatchEnd(); });
}

}  // namespace

GameObject* success(GameObject* parent) {
    const bool puzzle = LevelManager::currentPuzzle != nullptr;
    auto* c = card(parent, "SuccessPanel", 1200);
    heading(c, puzzle ? "PUZZLE SOLVED" : "LEVEL COMPLETE", palette::correct);
    stars(c, 300);
    score(c, 490);
    bonus(c, 740);
    coinsVideo(c, 860);
    buttons(c, true, LevelNavigation::hasNext());
    return c->parent();
}

GameObject* failed(GameObject* parent) {
    auto* c = card(parent, "FailedPanel", 860);
    heading(c, "LEVEL FAILED", palette::danger);
    widgets::icon(c, "Icon", "cross", palette::danger)->gameObject()->rect.anchorAt(0.5f, 0, 200, 200, 0, 420);
    buttons(c, true, false);
    return c->parent();
}

GameObject* failedPuzzle(GameObject* parent) {
    auto* c = card(parent, "FailedPuzzlePanel", 860);
    heading(c, "PUZZLE FAILED", palette::danger);
    widgets::icon(c, "Icon", "cross", palette::danger)->gameObject()->rect.anchorAt(0.5f, 0, 200, 200, 0, 420);
    buttons(c, true, false);
    return c->parent();
}

GameObject* pvpSuccess(GameObject* parent) {
    auto* c = card(parent, "PvpSuccessPanel", 1000);
    line(c, "Title", "VICTORY", 40, 110, 80, true, palette::correct);
    medals(c, "PlayerMedals", "YOU", 60, 200, true, true);
    medals(c, "OpponentMedals", "OPPONENT", 500, 200, false, false);
    bonus(c, 500);
    pvpHome(c);
    return c->parent();
}

GameObject* pvpFailed(GameObject* parent) {
    auto* c = card(parent, "PvpFailedPanel", 900);
    line(c, "Title", "DEFEAT", 40, 110, 80, true, palette::danger);
    medals(c, "PlayerMedals", "YOU", 60, 200, true, false);
    medals(c, "OpponentMedals", "OPPONENT", 500, 200, false, false);
    pvpHome(c);
    return c->parent();
}

}  // namespace qv::endpanels
