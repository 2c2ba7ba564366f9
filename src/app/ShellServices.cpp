#include "app/ShellServices.h"

#include "game/popups/PopupTemplates.h"
#include "app/tutorial/TutorialManager.h"

namespace qv {

void ShellServices::install() {
    PopupTemplates::registerAll();
    TutorialManager::install();
}

}  // namespace qv
