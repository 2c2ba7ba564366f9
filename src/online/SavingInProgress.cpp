#include "online/SavingInProgress.h"

#include "online/PlayGame.h"

namespace qv {

void SavingInProgress::start() {
    if (savingIcon) isSavingObject = GameObject::instantiate(savingIcon, gameObject());
    if (isSavingObject) isSavingObject->setActive(false);
    // Owned by this component, so the listener goes with the screen.
    if (PlayGame* pg = PlayGame::instance()) pg->_isSavingCallback.add(this, [this](bool on) { savingAnim(on); });
}

void SavingInProgress::savingAnim(bool isSaving) {
    if (GameObject* o = isSavingObject.get()) o->setActive(isSaving);
}

}  // namespace qv
