#include "scenes/LevelsMenuScene.h"

#include "engine/SceneManager.h"
#include "game/profile/Player.h"
#include "app/levelselect/LevelGrid.h"
#include "game/play/Labels.h"
#include "app/navigation/LoadLevel.h"
#include "game/sound/AudioManager.h"
#include "scenes/Game.h"
#include "app/levelselect/LevelTiles.h"
#include "app/navigation/PreviousSceneLoader.h"
#include "ui/CanvasGroup.h"
#include "ui/LayoutGroup.h"
#include "ui/ScrollArea.h"
#include "ui/Widgets.h"

namespace qv {

namespace {

constexpr float kTile = 280, kTileGap = 50, kStar = 62;

// The number label comes first in every tile: the grid writes the tile's number into the first label.
Text* tileNumber(GameObject* tile, float top, float h, float size, Color color) {
    auto* t = widgets::label(tile, "Text", "0", size, true, color);
    t->gameObject()->rect.setBox(0, top, kTile, h);
    t->raycastTarget = false;
    return t;
}

// Three dim star slots with the earned stars over them, which the star component reveals.
template <class StarsComponent>
void addStars(GameObject* tile, Text* number) {
    auto* row = GameObject::create("Stars", tile);
    row->rect.setBox((kTile - 3 * kStar - 2 * 8) / 2, 186, 3 * kStar + 2 * 8, kStar);
    auto* stars = tile->addComponent<StarsComponent>();
    stars->leveNum = number;
    for (int i = 0; i < 3; ++i) {
        const float x = i * (kStar + 8);
        auto* slot = widgets::icon(row, "Slot" + std::to_string(i + 1), "star", palette::border);
        slot->gameObject()->rect.setBox(x, 0, kStar, kStar);
        auto* star = widgets::icon(row, "Star" + std::to_string(i + 1), "star", palette::stars);
        star->gameObject()->rect.setBox(x, 0, kStar, kStar);
        star->gameObject()->setActive(false);
        stars->stars.push_back(star->gameObject());
    }
}

KitButton* tileButton(GameObject* parent, Color fill, float radius = 36) {
    auto* tile = widgets::panel(parent, "Tile", fill, radius);
    tile->rect.setBox(0, 0, kTile, kTile);
    return tile->addComponent<KitButton>();
}

// A beaten level or puzzle: its number and its stars.
template <class StarsComponent>
GameObject* clearedTile(GameObject* parent, bool puzzle) {
    auto* b = tileButton(parent, palette::raised);
    auto* number = tileNumber(b->gameObject(), 34, 150, 104, palette::text);
    addStars<StarsComponent>(b->gameObject(), number);
    auto* open = b->gameObject()->addComponent<OpenClick>();
    b->onClick.add(open, [open, puzzle] { puzzle ? open->StartPuzzle() : open->StartGame(); });
    return b->gameObject();
}

// The next one to beat: in the accent colour, pulsing gently.
GameObject* openTile(GameObject* parent, bool puzzle) {
    auto* b = tileButton(parent, palette::accent);
    b->idleLoop = true;
    b->startIdle();
    tileNumber(b->gameObject(), 30, 160, 116, palette::bgTop);
    auto* play = widgets::icon(b->gameObject(), "Play", "play", palette::bgTop);
    play->gameObject()->rect.setBox((kTile - 64) / 2, 188, 64, 64);
    auto* open = b->gameObject()->addComponent<OpenClick>();
    b->onClick.add(open, [open, puzzle] { puzzle ? open->StartPuzzle() : open->StartGame(); });
    return b->gameObject();
}

// Out of reach: dimmed, a lock over a small number; a press only says no.
GameObject* lockedTile(GameObject* parent) {
    auto* b = tileButton(parent, palette::panel);
    b->gameObject()->addComponent<CanvasGroup>()->alpha = 0.55f;
    tileNumber(b->gameObject(), 196, 60, 40, palette::textDim);
    auto* lock = widgets::icon(b->gameObject(), "Lock", "lock", palette::textDim);
    lock->gameObject()->rect.setBox((kTile - 110) / 2, 66, 110, 110);
    auto* locked = b->gameObject()->addComponent<LevelLocked>();
    b->onClick.add(locked, [locked] { locked->levelLocked(); });
    return b->gameObject();
}

void goBack(PreviousSceneLoader* loader) {
    AudioManager::PlaySound("MenuClick");
    if (loader->previousScenes.empty())
        SceneManager::loadScene(Game::firstScene());  // opened directly: the back button still leads somewhere
    else
        loader->LoadPreviousScene();
}

KitButton* tab(GameObject* parent, const std::string& name, const std::string& caption, float x) {
    auto* b = widgets::button(parent, name, caption, false, 52);
    b->gameObject()->rect.setBox(x, 0, 465, 120);
    return b;
}

}  // namespace

void buildLevelsMenuScene(const ScreenContext& ctx) {
    ctx.navigation();
    auto* root = widgets::screenRoot("LevelsMenu");

    auto* top = GameObject::create("TopBar", root);
    top->rect.setBox(0, 0, 1080, 200);
    auto* back = widgets::iconButton(top, "Back", "back");
    back->gameObject()->rect.setBox(40, 50, 110, 110);
    back->onClick.add(back, [ctx] { goBack(&ctx.navigation()); });
    auto* title = widgets::label(top, "Title", "SELECT LEVEL", 72, true);
    title->gameObject()->rect.setBox(170, 40, 700, 130);
    if (Player* p = ctx.profile()) {
        auto* coins = widgets::label(top, "Coins", std::to_string(p->coins()), 44, true, palette::coins);
        coins->gameObject()->rect.setBox(890, 70, 100, 70);
        coins->halign = HAlign::Right;
        auto* coin = widgets::icon(top, "CoinIcon", "coin", palette::coins);
        coin->gameObject()->rect.setBox(996, 80, 50, 50);
    }

    auto* tabs = GameObject::create("Tabs", root);
    tabs->rect.setBox(60, 220, 960, 120);
    auto* normalTab = tab(tabs, "NormalTab", "LEVELS", 0);
    auto* puzzleTab = tab(tabs, "PuzzleTab", "PUZZLES", 495);
    auto* lock = widgets::icon(puzzleTab->gameObject(), "Lock", "lock", palette::textDim);
    lock->gameObject()->rect.setBox(36, 32, 56, 56);
    auto* info = widgets::label(root, "PuzzleInfo", "", 34, false, palette::textDim);
    info->gameObject()->rect.setBox(555, 346, 465, 50);

    auto* scrollObj = GameObject::create("Scroll", root);
    scrollObj->rect.setBox(0, 410, 1080, 1510);
    auto* scroll = scrollObj->addComponent<ScrollArea>();
    auto* gridObj = GameObject::create("Grid", scrollObj);
    scroll->content = gridObj;
    auto* lg = gridObj->addComponent<LayoutGroup>();
    lg->kind = LayoutGroup::Kind::Grid;
    lg->columns = 3;
    lg->cellSize = {kTile, kTile};
    lg->spacing = kTileGap;
    lg->padTop = 30;
    lg->padBottom = 80;
    lg->fitContent = true;

    auto* grid = gridObj->addComponent<LevelGrid>();
    grid->title = title;
    grid->scrollArea = scroll;
    grid->normalTab = normalTab;
    grid->puzzleTab = puzzleTab;
    grid->puzzleInfo = info;
    grid->levelOpen = [](GameObject* p) { return openTile(p, false); };
    grid->puzzleOpen = [](GameObject* p) { return openTile(p, true); };
    grid->levelClear = [](GameObject* p) { return clearedTile<ShowStarsLevel>(p, false); };
    grid->puzzleClear = [](GameObject* p) { return clearedTile<ShowStarsPuzzle>(p, true); };
    grid->levelLocked = [](GameObject* p) { return lockedTile(p); };
    normalTab->onClick.add(grid, [grid] {
        AudioManager::PlaySound("MenuClick");
        grid->switchToNormal();
    });
    puzzleTab->onClick.add(grid, [grid] {
        AudioManager::PlaySound("MenuClick");
        grid->switchToPuzzles();
    });
}

void buildLoadingLevelScene(const ScreenContext&) {
    auto* root = widgets::screenRoot("LoadingLevel");
    auto* name = widgets::label(root, "LevelName", "", 88, true);
    name->gameObject()->rect.setBox(0, 800, 1080, 130);
    name->gameObject()->addComponent<LevelName>();
    auto* caption = widgets::label(root, "Caption", "Loading…", 44, false, palette::textDim);
    caption->gameObject()->rect.setBox(0, 940, 1080, 70);
    root->addComponent<LoadLevel>();
}

}  // namespace qv
