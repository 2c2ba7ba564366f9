#include "scenes/MainMenuScene.h"

#include <functional>

#include "app/daily/DailyLauncher.h"
#include "game/meta/DailyEvents.h"
#include "scenes/MenuChrome.h"
#include "app/navigation/ButtonClickHandle.h"
#include "app/navigation/PreviousSceneLoader.h"
#include "ui/Widgets.h"

namespace qv {

namespace {

struct RoundButton {
    const char* name;
    const char* icon;
    const char* caption;
    Color tint;
    std::function<void()> action;
};

constexpr float kCellW = 192;

void roundButton(GameObject* parent, const RoundButton& r, float x, float y) {
    auto* cell = GameObject::create(std::string(r.name) + "Cell", parent);
    cell->rect.setBox(x, y, kCellW, 250);
    auto* b = widgets::iconButton(cell, r.name, r.icon, r.tint);
    b->gameObject()->rect.setBox((kCellW - 150) / 2, 0, 150, 150);
    b->onClick.add(b, r.action);
    auto* cap = widgets::label(cell, "Caption", r.caption, 32, true, palette::textDim);
    cap->gameObject()->rect.setBox(0, 160, kCellW, 60);
}

}  // namespace

void buildMainMenuScene(const ScreenContext& ctx) {
    ctx.navigation();
    auto* root = widgets::screenRoot("MainMenu");
    root->addComponent<ButtonClickHandle>();
    menu::wallet(root, 60);
    menu::logo(root, 60, 300);
    auto* tag = widgets::label(root, "Tagline", "Crack the hidden number", 48, false, palette::textDim);
    tag->gameObject()->rect.setBox(0, 500, 1080, 70);

    auto* play = widgets::button(root, "Play", "PLAY", true, 88);
    play->gameObject()->rect.setBox(190, 630, 700, 190);
    play->idleLoop = true;
    play->startIdle();
    widgets::icon(play->gameObject(), "Icon", "play", palette::bgTop)->gameObject()->rect.setBox(70, 55, 80, 80);
    play->onClick.add(play, [] { ButtonClickHandle::goToLevelSelect(); });

    // Online duels, second only to PLAY.
    auto* online = widgets::button(root, "DuelOnline", "DUEL ONLINE", false, 56);
    online->gameObject()->rect.setBox(240, 850, 600, 140);
    widgets::icon(online->gameObject(), "Icon", "globe", palette::accent)->gameObject()->rect.setBox(50, 35, 70, 70);
    if (GameObject* caption = online->gameObject()->findChild("Text")) caption->rect.stretch(130, 0, 40, 0);
    online->onClick.add(online, [] { ButtonClickHandle::GoToMultiplayer(); });

    // Round buttons, five on the first row and four centred on the second.
    const RoundButton buttons[] = {
        {"Daily", "calendar", "DAILY", palette::accent, [daily = ctx] { daily.daily().open(); }},
        {"Stats", "chart", "STATS", palette::ice, &ButtonClickHandle::goToStats},
        {"Shop", "cart", "SHOP", palette::coins, &ButtonClickHandle::goToShop},
        {"Settings", "gear", "SETTINGS", palette::text, &ButtonClickHandle::goToSettings},
        {"Help", "help", "HELP", palette::accent, &ButtonClickHandle::goToHelp},
        {"Support", "mail", "SUPPORT", palette::textDim, &ButtonClickHandle::goToSupport},
        {"Leaderboards", "trophy", "SCORES", palette::stars, &ButtonClickHandle::goToHighScore},
        {"Medals", "medal", "MEDALS", palette::medals, &ButtonClickHandle::goToMedalsLeaderBoard},
        {"Achievements", "star", "AWARDS", palette::correct, &ButtonClickHandle::goToAchievements},
    };
    auto* grid = GameObject::create("Buttons", root);
    grid->rect.setBox(60, 1070, 960, 560);
    for (int i = 0; i < 9; ++i) {
        const int row = i < 5 ? 0 : 1, col = i < 5 ? i : i - 5;
        const float left = row == 0 ? 0 : kCellW / 2;
        roundButton(grid, buttons[i], left + static_cast<float>(col) * kCellW, row * 270.0f);
    }

    // Outside pages along the bottom.
    auto* links = GameObject::create("Links", root);
    links->rect.setBox(125, 1680, 830, 150);
    struct PageLink {
        const char* name;
        const char* icon;
        const char* caption;
        void (*action)();
    };
    static const PageLink linkButtons[] = {
        {"RateUs", "star", "RATE", &ButtonClickHandle::rateMe},
        {"Facebook", "globe", "FACEBOOK", &ButtonClickHandle::facebook},
        {"Twitter", "chat", "TWITTER", &ButtonClickHandle::twitter},
        {"Credits", "info", "CREDITS", &ButtonClickHandle::credits},
        {"Privacy", "lock", "PRIVACY", &ButtonClickHandle::privacyPolicy},
    };
    for (int i = 0; i < 5; ++i) {
        const float x = i * 170.0f;
        auto* b = widgets::iconButton(links, linkButtons[i].name, linkButtons[i].icon, palette::textDim);
        b->gameObject()->rect.setBox(x + 30, 0, 100, 100);
        auto* action = linkButtons[i].action;
        b->onClick.add(b, [action] { action(); });
        auto* cap = widgets::label(links, std::string(linkButtons[i].name) + "Caption", linkButtons[i].caption, 26,
                                   true, palette::textDim);
        cap->gameObject()->rect.setBox(x - 10, 108, 180, 40);
    }
    // The daily reward and the rate prompt come up over the menu when they are due.
    GameObject::create("DailyEvents", root)->addComponent<DailyEvents>();
}

}  // namespace qv
