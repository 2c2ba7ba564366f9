#include "game/play/ShowFeedback.h"

#include "engine/GameObject.h"
#include "ui/UIView.h"

namespace qv {

void ShowFeedback::ShowFB() {
    if (!feedback) return;
    if (auto* v = feedback->getComponent<UIView>())
        v->show();
    else
        feedback->setActive(true);
}

}  // namespace qv
