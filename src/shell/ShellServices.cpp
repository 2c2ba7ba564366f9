#include "shell/ShellServices.h"

#include "shell/PopupTemplates.h"
#include "shell/TutorialManager.h"

namespace qv {

void ShellServices::install() {
    PopupTemplates::registerAll();
    TutorialManager::install();
}

}  // namespace qv
