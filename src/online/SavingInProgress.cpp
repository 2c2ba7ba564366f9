/*
 * Shows and hides the saving icon from PlayGame's save events. A hide request only sets a flag,
 * and update() carries it out once the minimum time has passed.
 */
#include "online/SavingInProgress.h"

#include "engine/Time.h"
#include "online/PlayGame.h"
#include "ui/Color.h"
#include "ui/Image.h"
#include "ui/Widgets.h"

namespace qv {

void SavingInProgress::start() {
    if (savingIcon) isSavingObject = GameObject::instantiate(savingIcon, gameObject());
    if (isSavingObject) isSavingObject->setActive(false);
    // Owned by this component, so the listener goes with the screen.
    if (PlayGame* pg = PlayGame::instance()) pg->_isSavingCallback.add(this, [this](bool on) { savingAnim(on); });
}

namespace {
constexpr int kSortingOrder = 1020;  // over the screens and the notifications (1000), under the consent card and adverts
constexpr float kSize = 84, kMargin = 24, kTop = 196;  // clear of the screens' top bars

GameObject* makeSavingIcon(GameObject* parent) {
    GameObject* badge = widgets::panel(parent, "Icon", palette::panel.withAlpha(0.85f), kSize / 2);
    // The left edge is 1080 - 24 - 84 = 972, which leaves the 24 margin on the right.
    badge->rect.setBox(1080 - kMargin - kSize, kTop, kSize, kSize);
    badge->getComponent<Image>()->raycastTarget = false;
    Image* glass = widgets::icon(badge, "Hourglass", "hourglass", palette::accent);
    glass->gameObject()->rect.stretch(18, 18, 18, 18);
    glass->raycastTarget = false;
    return badge;
}
}  // namespace

SavingInProgress* SavingInProgress::build() {
    GameObject* root = GameObject::create(kObjectName);
    root->rect.stretch();
    root->sortingOrder = kSortingOrder;
    GameObject::dontDestroyOnLoad(root);
    auto* indicator = root->addComponent<SavingInProgress>();
    indicator->savingIcon = makeSavingIcon;
    return indicator;
}

// A new save cancels a waiting hide but keeps the first showing time: shown at 0 s and ended at
// 0.2 s, the icon goes at 1 s; if another save starts at 0.8 s and ends at 1.5 s, it goes at once.
void SavingInProgress::savingAnim(bool isSaving) {
    GameObject* o = isSavingObject.get();
    if (!o) return;
    if (isSaving) {
        hidePending_ = false;
        if (!o->activeSelf()) shownAtUs_ = Time::unscaledTimeUs();
        o->setActive(true);
        return;
    }
    hidePending_ = true;
    // Checked now as well, so an icon already shown long enough does not wait for the next frame.
    update();
}

void SavingInProgress::update() {
    if (hidePending_ && Time::unscaledTimeUs() - shownAtUs_ >= Time::toMicros(kMinShownSeconds)) hide();
}

void SavingInProgress::hide() {
    hidePending_ = false;
    if (GameObject* o = isSavingObject.get()) o->setActive(false);
}

}  // namespace qv
