#include "scenes/StartScene.h"

#include "engine/Application.h"
#include "engine/SceneManager.h"
#include "shell/AudioManager.h"
#include "shell/PreviousSceneLoader.h"
#include "ui/LayoutGroup.h"
#include "ui/Widgets.h"

namespace qv {

namespace {
// The logo: the game's name in rounded digit blocks.
void logo(GameObject* parent) {
    auto* row = GameObject::create("Logo", parent);
    row->rect.setBox(60, 420, 960, 190);
    auto* lg = row->addComponent<LayoutGroup>();
    lg->kind = LayoutGroup::Kind::Row;
    lg->spacing = 18;
    const std::string letters = "QORVEX";
    for (size_t i = 0; i < letters.size(); ++i) {
        auto* block = widgets::panel(row, std::string("L") + letters[i], i % 2 ? palette::raised : palette::accent, 30);
        block->rect.setBox(0, 0, 142, 170);
        widgets::label(block, "Text", std::string(1, letters[i]), 120, true, i % 2 ? palette::text : palette::bgTop);
    }
}
}  // namespace

void buildStartScene() {
    auto* root = widgets::screenRoot("StartScreen");
    logo(root);
    auto* tag = widgets::label(root, "Tagline", "Crack the hidden number", 52, false, palette::textDim);
    tag->gameObject()->rect.setBox(0, 660, 1080, 80);
    auto* play = widgets::button(root, "Play", "PLAY", true, 72);
    play->gameObject()->rect.anchorAt(0.5f, 0.62f, 620, 170);
    play->idleLoop = true;
    play->onClick.add(play, [] {
        PreviousSceneLoader::get()->AddCurrentSceneToLoadedScenes();
        AudioManager::PlaySound("MenuClick");
        SceneManager::loadScene("LevelsMenu");
    });
    auto* quit = widgets::button(root, "Quit", "QUIT", false, 56);
    quit->gameObject()->rect.anchorAt(0.5f, 0.73f, 420, 130);
    quit->onClick.add(quit, [] { Application::quit(); });
    auto* ver = widgets::label(root, "Version", "v" + Application::version(), 34, false, palette::textDim);
    ver->gameObject()->rect.setBox(0, 1820, 1080, 60);
}

}  // namespace qv
