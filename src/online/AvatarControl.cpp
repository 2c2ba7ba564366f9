#include "online/AvatarControl.h"

#include "engine/GameObject.h"
#include "game/rules/LevelControl.h"
#include "ui/UIView.h"

namespace qv {

void AvatarControl::update() {
    LevelControl* lc = LevelControl::instance();
    if (!lc) return;
    const bool frozen = player == PlayerType::Opponent ? lc->run().frozen : lc->run().playerFrozen;
    if (frozen && !iceCubeInPlace) {
        UIView::setShown(iceBack.get(), true);
        UIView::setShown(iceFront.get(), true);
        iceCubeInPlace = true;
    } else if (!frozen && iceCubeInPlace) {
        UIView::setShown(iceBack.get(), false);
        UIView::setShown(iceFront.get(), false);
        iceCubeInPlace = false;
    }
}

}  // namespace qv
