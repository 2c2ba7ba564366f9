#include "game/meta/AdBreakBetweenLevels.h"

#include "game/meta/AdBreak.h"
#include "game/meta/AdmobAdsManager.h"

namespace qv {

void AdBreakBetweenLevels::start() {
    AdsClient* ads = AdsClient::instance();
    AdmobAdsManager* manager = AdmobAdsManager::instance();
    if (manager && ads && ads->isInterstitialReady() && manager->isTimeToShowAD()) {
        ads->showInterstitial(AdBreak::interstitialHandler(kNextScene));
        return;
    }
    AdBreak::goOn(kNextScene);
}

}  // namespace qv
