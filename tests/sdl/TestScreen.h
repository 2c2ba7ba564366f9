#pragma once
// A screen that shows every kind of element the renderer draws, for the front-end tests and for looking
// at screenshots. Not part of the game.
#include <cmath>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "frontend/sdl/IconShapes.h"
#include "ui/CanvasGroup.h"
#include "ui/Dropdown.h"
#include "ui/InputField.h"
#include "ui/LayoutGroup.h"
#include "ui/ParticleEffect.h"
#include "ui/PictureStore.h"
#include "ui/ProgressBar.h"
#include "ui/ScrollArea.h"
#include "ui/Slider.h"
#include "ui/Toggle.h"
#include "ui/UIView.h"
#include "ui/UiSystem.h"
#include "ui/Widgets.h"

namespace qvtest {

struct TestScreen {
    qv::GameObject* root = nullptr;
    qv::Text* known = nullptr;          // "CHECK" in white on the bare background
    qv::GameObject* hidden = nullptr;   // a bright panel that is inactive: its box must stay background
    qv::UIView* view = nullptr;         // shown by the test a few frames before the picture
    qv::InputField* input = nullptr;
    qv::ScrollArea* scroll = nullptr;
};

inline TestScreen buildTestScreen() {
    using namespace qv;
    TestScreen s;
    s.root = widgets::screenRoot("TestScreen");
    GameObject* root = s.root;

    auto* title = widgets::label(root, "Title", "Every element", 64, true);
    title->halign = HAlign::Left;
    title->gameObject()->rect.setBox(60, 30, 600, 90);

    auto* hidden = widgets::panel(root, "HiddenPanel", palette::danger);
    hidden->rect.setBox(700, 30, 320, 90);
    hidden->setActive(false);
    s.hidden = hidden;

    // Every icon drawn in code, in a gradient panel with a border.
    auto* grid = widgets::panel(root, "Icons", palette::raised);
    grid->rect.setBox(40, 140, 1000, 580);
    grid->getComponent<Image>()->gradientBottom = palette::panel;
    auto* lg = grid->addComponent<LayoutGroup>();
    lg->kind = LayoutGroup::Kind::Grid;
    lg->cellSize = {80, 80};
    lg->spacing = 14;
    lg->columns = 10;
    lg->padTop = 16;
    lg->center = false;
    lg->padLeft = 28;
    const Color tints[] = {palette::text, palette::accent, palette::correct, palette::misplaced, palette::coins, palette::ice, palette::danger};
    int i = 0;
    for (const std::string& n : icons::names()) widgets::icon(grid, "Icon_" + n, n, tints[i++ % 7]);

    // A picture registered at run time, as a downloaded avatar would be: green with a white ring.
    std::vector<uint8_t> px(32 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float d = std::hypot(x - 15.5f, y - 15.5f);
            const bool ring = d > 11 && d < 14;
            uint8_t* p = &px[static_cast<size_t>(y * 32 + x) * 4];
            p[0] = ring ? 255 : 0, p[1] = 255, p[2] = ring ? 255 : 0, p[3] = d < 15.5f ? 255 : 0;
        }
    PictureStore::put("test-avatar", 32, 32, std::move(px));
    auto* pic = GameObject::create("Avatar", root)->addComponent<Image>();
    pic->shape = Image::Shape::Picture;
    pic->picture = "test-avatar";
    pic->color = palette::text;
    pic->gameObject()->rect.setBox(900, 610, 96, 96);

    auto* rich = widgets::label(root, "RichText",
                                "<color=#38D39F>\u25CF 2</color>  <color=#F5A623>\u25D0 1</color>  please consider Rating US <sprite=3>  <sprite=0> 250",
                                40);
    rich->gameObject()->rect.setBox(40, 725, 1000, 90);

    s.known = widgets::label(root, "KnownLabel", "CHECK", 84, true);
    s.known->gameObject()->rect.setBox(60, 820, 460, 120);

    auto* plain = GameObject::create("PlainButton", root);
    plain->rect.setBox(560, 820, 460, 120);
    auto* pimg = plain->addComponent<Image>();
    pimg->color = palette::misplaced;
    pimg->radius = 60;
    plain->addComponent<Button>();
    widgets::label(plain, "Text", "Button", 56, true, palette::bgTop);

    auto* kit = widgets::button(root, "KitButton", "KIT BUTTON", true, 56);
    kit->gameObject()->rect.setBox(60, 960, 460, 120);
    for (int on = 0; on < 2; ++on) {
        auto* t = GameObject::create(on ? "ToggleOn" : "ToggleOff", root)->addComponent<Toggle>();
        t->gameObject()->rect.setBox(on ? 820 : 600, 980, 180, 80);
        t->setIsOn(on, false);
    }

    auto* slider = GameObject::create("Slider", root)->addComponent<Slider>();
    slider->gameObject()->rect.setBox(60, 1100, 960, 70);
    slider->setValue(0.6f, false);

    auto* bar = GameObject::create("Progress", root)->addComponent<ProgressBar>();
    bar->gameObject()->rect.setBox(60, 1215, 460, 40);
    bar->value = 0.7f;
    bar->fillColor = palette::correct;

    auto* closed = GameObject::create("DropdownClosed", root)->addComponent<Dropdown>();
    closed->gameObject()->rect.setBox(560, 1190, 460, 90);
    closed->options = {"English", "Deutsch", "Français"};
    auto* open = GameObject::create("DropdownOpen", root)->addComponent<Dropdown>();
    open->gameObject()->rect.setBox(560, 1300, 460, 90);
    open->options = {"Easy", "Normal", "Hard"};
    open->setValue(1, false);
    open->setExpanded(true);

    s.input = GameObject::create("NameField", root)->addComponent<InputField>();
    s.input->gameObject()->rect.setBox(60, 1300, 460, 100);
    s.input->placeholder = "Your name";
    s.input->setText("Player 1", false);
    UiSystem::setFocusedInput(s.input);

    // Rows that run past the viewport: the first and last visible ones are cut by the clip.
    auto* area = GameObject::create("Scroll", root);
    area->rect.setBox(60, 1420, 460, 300);
    s.scroll = area->addComponent<ScrollArea>();
    auto* frame = area->addComponent<Image>();
    frame->color = palette::panel;
    frame->radius = 20;
    auto* content = GameObject::create("Content", area);
    content->rect.anchorMin = {0, 0};
    content->rect.anchorMax = {1, 0};
    auto* col = content->addComponent<LayoutGroup>();
    col->fitContent = true;
    col->spacing = 10;
    col->padLeft = col->padRight = 16;
    for (int r = 0; r < 8; ++r) {
        auto* row = widgets::panel(content, "Row" + std::to_string(r), r % 2 ? palette::raised : palette::iceDeep, 16);
        row->rect.setBox(0, 0, 428, 90);
        auto* t = widgets::label(row, "Text", std::to_string(r + 1) + "  4 2 7 1", 44, true);
        t->halign = HAlign::Left;
        t->gameObject()->rect.stretch(24, 0, 0, 0);
    }
    s.scroll->content = content;
    s.scroll->verticalNormalizedPosition = 0.62f;

    for (int k = 0; k < 2; ++k) {
        auto* fx = GameObject::create(k ? "Snow" : "Fireworks", root)->addComponent<ParticleEffect>();
        fx->kind = k ? ParticleEffect::Kind::Snow : ParticleEffect::Kind::Fireworks;
        fx->gameObject()->rect.setBox(k ? 800 : 560, 1680, 220, 220);
    }

    auto* pop = widgets::panel(root, "Popup", palette::raised);
    pop->rect.setBox(60, 1740, 460, 150);
    widgets::label(pop, "Text", "Popup", 56, true);
    s.view = pop->addComponent<UIView>();
    s.view->showDuration = 0.3f;
    return s;
}

}  // namespace qvtest
