#include "app/ShellServices.h"

#include "scenes/DailyRewardsLayout.h"
#include "game/popups/PopupTemplates.h"
#include "app/tutorial/TutorialManager.h"

namespace qv {

void ShellServices::install() {
    PopupTemplates::registerAll();
    PopupTemplates::setContent("DailyRewards", buildDailyRewardsContent);
    PopupTemplates::setContent("RateUS Popup", buildRatePromptContent);
    TutorialManager::install();
}

}  // namespace qv
