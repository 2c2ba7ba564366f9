#include "game/meta/AdContainer.h"

#include "platform/AdsClient.h"

namespace qv {

// The first show waits for start: a layout sets type and position after adding the component, which
// already enables it.
void AdContainer::onEnable() {
    if (started_) showBanner();
}
void AdContainer::start() {
    started_ = true;
    showBanner();
}
void AdContainer::onDisable() { hideBanner(); }
void AdContainer::onDestroy() { hideBanner(); }

void AdContainer::showBanner() {
    AdsClient* ads = AdsClient::instance();
    if (adVisible || type != AdType::Normal || !ads) return;
    ads->showBanner(position == AdPosition::Top ? AdsClient::BannerPosition::Top : AdsClient::BannerPosition::Bottom);
    adVisible = true;
}

void AdContainer::hideBanner() {
    if (AdsClient* ads = AdsClient::instance()) ads->hideBanner();
    adVisible = false;
}

}  // namespace qv
