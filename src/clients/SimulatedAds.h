#pragma once
#include "platform/AdsClient.h"

namespace qv {

// An advertising client without an advert network: it shows its own full-screen cards. A rewarded video
// is a card "Rewarded video" that counts down 5 seconds of real time; "SkipAd" closes it early with no
// reward, and once the count is over "CloseAd" closes it with the reward earned. An interstitial is a card
// with "CloseAd" at once. The banner is only a flag.
class SimulatedAds : public AdsClient {
public:
    static constexpr int kVideoSeconds = 5;

    // Whether an advert of each kind is ready; tests turn them off to see the failure paths.
    bool rewardedReady = true;
    bool interstitialReady = true;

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
};

}  // namespace qv
