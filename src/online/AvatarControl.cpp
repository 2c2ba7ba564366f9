#include "online/AvatarControl.h"

#include "engine/GameObject.h"
#include "rules/LevelControl.h"
#include "ui/UIView.h"

namespace qv {

namespace {
void setShown(GameObject* o, bool on) {
    if (!o) return;
    if (auto* v = o->getComponent<UIView>()) {
        if (on)
            v->show();
        else
            v->hide();
    } else {
        o->setActive(on);
    }
}
}  // namespace

void AvatarControl::update() {
    LevelControl* lc = LevelControl::c.get();
    if (!lc) return;
    const bool frozen = player == PlayerType::Opponent ? lc->freezed : lc->playerFrozen;
    if (frozen && !iceCubeInPlace) {
        setShown(iceBack.get(), true);
        setShown(iceFront.get(), true);
        iceCubeInPlace = true;
    } else if (!frozen && iceCubeInPlace) {
        setShown(iceBack.get(), false);
        setShown(iceFront.get(), false);
        iceCubeInPlace = false;
    }
}

}  // namespace qv
