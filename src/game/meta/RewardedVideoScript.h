#pragma once
#include "engine/Component.h"
#include "engine/Ref.h"
#include "platform/AdsClient.h"

namespace qv {

class KitButton;
class Text;

// A button that offers a rewarded video: "Watch now" while one is ready, "NO ADS AVAILABLE" (and locked)
// while none is or once its one-time video has been started.
class RewardedVideoScript : public Component {
public:
    static constexpr const char* kAvailable = "Watch now";
    static constexpr const char* kUnavailable = "NO ADS AVAILABLE";

    Ref<Text> count;  // optional: 1 when a video is ready, else 0
    Ref<KitButton> button;
    Ref<Text> title;  // optional
    bool shown = false;

    // A video worth 10 coins; may be offered again.
    void showRewardedVideo();
    // A video of this type, once per button.
    void showRewardedVideoOnce(RewardType type);

    static double amountOf(RewardType type);
    const char* kindName() const override { return "RewardedVideoScript"; }

protected:
    void start() override;
    void fixedUpdate() override;

private:
    void refreshCount();
    static AdsClient::Handler handlerFor(RewardType type, double amount);
};

}  // namespace qv
