/*
 * Registers the popup templates first, then attaches content builders to two of them by name, and
 * installs the tutorial manager last.
 */
#include "shell/ShellServices.h"

#include "scenes/DailyRewardsLayout.h"
#include "shell/PopupTemplates.h"
#include "shell/TutorialManager.h"

namespace qv {

void ShellServices::install() {
    PopupTemplates::registerAll();
    PopupTemplates::setContent("DailyRewards", buildDailyRewardsContent);
    PopupTemplates::setContent("RateUS Popup", buildRatePromptContent);
    TutorialManager::install();
}

}  // namespace qv
