#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/ServiceSlot.h"

namespace qv {

// What a rewarded video grants.
enum class RewardType { Coins = 0, Time = 1, Tries = 2 };

constexpr const char* toString(RewardType t) {
    switch (t) {
        case RewardType::Coins: return "Coins";
        case RewardType::Time: return "Time";
        case RewardType::Tries: return "Tries";
    }
    return "?";
}

// What the advertising client reports about an advert it was asked to show.
enum class AdEvent { Closed, Finished, Clicked, Loaded, Shown, ShowFailed, Purchase, LoadFailed };

constexpr const char* toString(AdEvent e) {
    switch (e) {
        case AdEvent::Closed: return "Closed";
        case AdEvent::Finished: return "Finished";
        case AdEvent::Clicked: return "Clicked";
        case AdEvent::Loaded: return "Loaded";
        case AdEvent::Shown: return "Shown";
        case AdEvent::ShowFailed: return "ShowFailed";
        case AdEvent::Purchase: return "Purchase";
        case AdEvent::LoadFailed: return "LoadFailed";
    }
    return "?";
}

// The platform's advertising client: banners, interstitials and rewarded videos. One implementation is
// active at a time. Handlers run on the main loop, never inside the call that showed the advert. A
// rewarded video that plays to its end reports Finished (the reward is earned) and then Closed; one that
// is closed early reports only Closed; one that cannot be shown reports ShowFailed.
class AdsClient : public ServiceSlot<AdsClient> {
public:
    using Handler = std::function<void(AdEvent, const std::string& error)>;
    enum class BannerPosition { Bottom, Top };

    virtual ~AdsClient() = default;

    // instance(): the active client, or null when the game runs without adverts.

    virtual void setLogging(bool /*on*/) {}
    // Whether the player agreed to personalised adverts.
    virtual void setConsent(bool /*personalised*/) {}
    virtual void initialize() {}

    virtual bool isRewardedVideoReady() const = 0;
    // Shows a rewarded video of this kind; `handler` receives its events.
    virtual void showRewardedVideo(RewardType kind, Handler handler) = 0;

    virtual bool isInterstitialReady() const = 0;
    virtual void showInterstitial(Handler handler) = 0;

    virtual void showBanner(BannerPosition position) = 0;
    virtual void hideBanner() = 0;
    virtual bool bannerVisible() const = 0;
};

}  // namespace qv
