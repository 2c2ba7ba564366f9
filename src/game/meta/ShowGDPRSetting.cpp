#include "game/meta/ShowGDPRSetting.h"

#include "game/meta/AdmobAdsManager.h"
#include "engine/GameObject.h"
#include "platform/ConsentKit.h"

namespace qv {

void ShowGDPRSetting::start() {
    ConsentKit* kit = ConsentKit::instance();
    if (!kit || !kit->consentRulesApply()) gameObject()->setActive(false);
}

void ShowGDPRSetting::showConsentDialog() { AdmobAdsManager::showConsentDialogAgain(); }

}  // namespace qv
