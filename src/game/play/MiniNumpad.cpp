#include "game/play/MiniNumpad.h"

#include "engine/GameObject.h"
#include "ui/UIView.h"
#include "ui/UiSystem.h"
#include "ui/Widgets.h"

namespace qv {

void MiniNumpad::awake() {
    if (!instance()) setInstance(this);
}

void MiniNumpad::onDestroy() {
    if (instance() == this) setInstance(nullptr);
}

void MiniNumpad::show(Vec2 position) {
    GameObject* o = gameObject();
    o->setActive(true);
    // Place the pad's centre on `position`, in its parent's coordinates (laid out now: it may be new).
    if (o->parent()) UiSystem::layout(o->parent());
    const Rect parent = o->parent() ? o->parent()->rect.world : Rect{0, 0, 1080, 1920};
    const float w = o->rect.offsetMax.x - o->rect.offsetMin.x, h = o->rect.offsetMax.y - o->rect.offsetMin.y;
    o->rect.setBox(position.x - parent.x - w / 2, position.y - parent.y - h / 2, w, h);
    if (anim) {
        anim->hide(true);
        anim->show();
    }
}

void MiniNumpad::Hide() { gameObject()->setActive(false); }

void MiniNumpad::digitPress(int digit) {
    if (!_digitPressedCallback.empty()) _digitPressedCallback.invoke(digit);
}

GameObject* MiniNumpad::build(GameObject* parent, const std::string& name) {
    constexpr float key = 96, gap = 10, pad = 14;
    auto* o = widgets::panel(parent, name, palette::raised, 24);
    o->rect.setBox(0, 0, pad * 2 + key * 5 + gap * 4, pad * 2 + key * 2 + gap);
    o->setActive(false);
    auto* view = o->addComponent<UIView>();
    view->showAnim = UIView::Anim::Scale;
    view->showDuration = 0.18f;
    auto* pad_ = o->addComponent<MiniNumpad>();
    pad_->anim = view;
    // Registered at once: the pad starts hidden, and the chooser looks it up before it is first shown.
    if (!instance()) setInstance(pad_);
    Ref<MiniNumpad> self(pad_);
    for (int i = 0; i < 10; ++i) {
        const int d = (i + 1) % 10;  // 1..9 then 0, as on the main pad
        auto* b = widgets::button(o, "M" + std::to_string(d), std::to_string(d), false, 56);
        b->gameObject()->rect.setBox(pad + (i % 5) * (key + gap), pad + (i / 5) * (key + gap), key, key);
        b->onClick.add(pad_, [self, d] {
            if (self) self->digitPress(d);
        });
    }
    return o;
}

}  // namespace qv
