#include "scenes/LoadingScene.h"

#include "online/PlayGame.h"
#include "ui/Widgets.h"

namespace qv {

void buildLoadingScene(const ScreenContext&) {
    auto* root = widgets::screenRoot("LoadingScreen");
    auto* title = widgets::label(root, "Title", "QORVEX", 120, true, palette::accent);
    title->gameObject()->rect.setBox(0, 640, 1080, 170);
    auto* spinner = widgets::icon(root, "Spinner", "clock", palette::textDim);
    spinner->gameObject()->rect.anchorAt(0.5f, 0.52f, 120, 120);
    auto* status = widgets::label(root, "Status", "Signing in...", 46, false, palette::textDim);
    status->gameObject()->rect.setBox(0, 1100, 1080, 80);

    // A root object of its own: when it is the first connection it stays for the whole run.
    auto* pg = GameObject::create("PlayGame")->addComponent<PlayGame>();
    pg->loadingText = status;
    pg->runsStartUp = true;
}

}  // namespace qv
