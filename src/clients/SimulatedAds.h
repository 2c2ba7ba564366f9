#pragma once
#include "engine/GameObject.h"
#include "engine/Ref.h"
#include "platform/AdsClient.h"

namespace qv {

// An advertising client without an advert network: it shows its own full-screen cards. A rewarded video
// is a card "Rewarded video" that counts down 5 seconds of real time; "SkipAd" closes it early with no
// reward, and once the count is over "CloseAd" closes it with the reward earned. An interstitial is a card
// "Advert" that counts down 5 seconds and then closes by itself; "CloseAd" closes it at once. "ClickAd" on
// either card reports a click. The banner is a strip drawn at the top or bottom of the screen on show.
class SimulatedAds : public AdsClient {
public:
    static constexpr int kVideoSeconds = 5;
    static constexpr int kInterstitialSeconds = 5;
    static constexpr float kBannerHeight = 150;

    // Whether an advert of each kind is ready; tests turn them off to see the failure paths.
    bool rewardedReady = true;
    bool interstitialReady = true;
    // When set, a show of an advert that is not ready reports LoadFailed before ShowFailed, as a network
    // that had no advert to send would.
    bool reportLoadFailures = false;

    void setLogging(bool on) override { logging_ = on; }
    void setConsent(bool personalised) override { personalised_ = personalised; consentGiven_ = true; }
    void initialize() override { ++initializations_; }
    bool logging() const { return logging_; }
    bool personalised() const { return personalised_; }
    bool consentGiven() const { return consentGiven_; }
    int initializations() const { return initializations_; }

    bool isRewardedVideoReady() const override { return rewardedReady; }
    void showRewardedVideo(RewardType kind, Handler handler) override;
    bool isInterstitialReady() const override { return interstitialReady; }
    void showInterstitial(Handler handler) override;
    void showBanner(BannerPosition position) override;
    void hideBanner() override;
    bool bannerVisible() const override { return banner_; }
    BannerPosition bannerPosition() const { return position_; }

private:
    bool banner_ = false;
    BannerPosition position_ = BannerPosition::Bottom;
    Ref<GameObject> bannerObj_;
    bool logging_ = false, personalised_ = false, consentGiven_ = false;
    int initializations_ = 0;
};

}  // namespace qv
