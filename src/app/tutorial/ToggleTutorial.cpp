/*
 * Copies the manager's tutorial setting onto a toggle once at start, then hands each change of
 * that toggle back to the manager, which saves it.
 */
#include "app/tutorial/ToggleTutorial.h"

#include "app/tutorial/TutorialManager.h"
#include "ui/Toggle.h"

namespace qv {

void ToggleTutorial::start() {
    if (!toggle) toggle = getComponent<Toggle>();
    if (!toggle) return;
    toggle->setIsOn(TutorialManager::get()->tutorialOn, false);
    toggle->onValueChanged.add(this, [this](bool on) { toggleTutorial(on); });
}

void ToggleTutorial::toggleTutorial(bool state) { TutorialManager::setTutorialsOn(state); }

}  // namespace qv
