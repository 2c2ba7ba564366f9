#include "scenes/LandingPageScene.h"

#include "engine/Ref.h"
#include "scenes/MenuChrome.h"
#include "app/navigation/CheckBack.h"
#include "app/PlayIntro.h"
#include "app/TapAnywhereCheck.h"
#include "app/settings/Settings.h"
#include "ui/UIView.h"
#include "ui/Widgets.h"

namespace qv {

namespace {

PlayIntro* buildIntro() {
    auto* root = GameObject::create("Intro");
    root->sortingOrder = 900;
    root->rect.stretch();
    auto* black = root->addComponent<Image>();
    black->shape = Image::Shape::Solid;
    black->color = Color::rgb(0x05080F);
    auto* intro = root->addComponent<PlayIntro>();
    GameObject* logo = menu::logo(root, 60, 800);
    for (const auto& b : logo->children()) intro->blocks.emplace_back(b.get());
    auto* tag = widgets::label(root, "Tagline", "a number game", 48, false, palette::textDim);
    tag->gameObject()->rect.setBox(0, 1010, 1080, 80);
    intro->tagline = Ref<GameObject>(tag->gameObject());
    return intro;
}

}  // namespace

void buildLandingPageScene(const ScreenContext&) {
    auto* root = widgets::screenRoot("LandingPage");
    root->addComponent<CheckBack>();
    auto* tap = root->addComponent<TapAnywhereCheck>();

    auto* title = GameObject::create("Title", root);
    title->rect.stretch();
    menu::logo(title, 60, 560);
    auto* tag = widgets::label(title, "Tagline", "Crack the hidden number", 52, false, palette::textDim);
    tag->gameObject()->rect.setBox(0, 780, 1080, 80);

    // A sample line of play under the logo: what Correct and Misplaced look like.
    auto* sample = widgets::panel(title, "Sample", palette::panel);
    sample->rect.setBox(190, 930, 700, 150);
    auto* guess = widgets::label(sample, "Guess", "1 4 2 7", 72, true);
    guess->gameObject()->rect.setBox(40, 0, 300, 150);
    auto* c = widgets::label(sample, "Correct", "\u25CF 1", 60, true, palette::correct);
    c->gameObject()->rect.setBox(380, 0, 140, 150);
    auto* m = widgets::label(sample, "Misplaced", "\u25D0 2", 60, true, palette::misplaced);
    m->gameObject()->rect.setBox(530, 0, 140, 150);

    auto* prompt = widgets::panel(title, "TapPrompt", palette::accent, 60);
    prompt->rect.anchorAt(0.5f, 0.7f, 760, 130);
    widgets::label(prompt, "Text", "TAP ANYWHERE TO START", 48, true, palette::bgTop);

    auto* ver = widgets::label(title, "Version", "", 34, false, palette::textDim);
    ver->gameObject()->rect.setBox(0, 1820, 1080, 60);
    ver->gameObject()->addComponent<VersionSet>();

    auto* view = title->addComponent<UIView>();
    view->showAnim = UIView::Anim::Fade;
    view->showDuration = 0.6f;
    view->hide(true);
    Ref<TapAnywhereCheck> tapRef(tap);
    view->onShowEnd.add(tap, [tapRef] {
        if (tapRef) tapRef->FadeComplete();
    });

    PlayIntro* intro = buildIntro();
    Ref<UIView> viewRef(view);
    intro->onFinished.add(view, [viewRef] {
        if (viewRef) viewRef->show();
    });
}

}  // namespace qv
