#include "game/meta/ExtensionVideo.h"

#include <memory>
#include <sstream>

#include "engine/Debug.h"
#include "engine/Ref.h"
#include "game/play/LevelControl.h"
#include "game/play/OfferVideo.h"

namespace qv {

void ExtensionVideo::install() {
    struct Player : OfferVideo {
        void play(const std::string& kind, LevelControl& presenter) override { ExtensionVideo::play(kind, presenter); }
    };
    static Player player;
    OfferVideo::setInstance(&player);
}

void ExtensionVideo::play(const std::string& kind, LevelControl& presenter) {
    if (kind == "Time")
        play(RewardType::Time, presenter);
    else if (kind == "Tries")
        play(RewardType::Tries, presenter);
    else
        Debug::logWarning("No level reward of kind '" + kind + "'");
}

void ExtensionVideo::play(RewardType type, LevelControl& presenter) {
    Debug::log(std::string("Ad Type: ") + toString(type));
    Ref<LevelControl> lc(&presenter);
    if (!lc || type == RewardType::Coins) return;
    AdsClient* ads = AdsClient::instance();
    if (!ads || !ads->isRewardedVideoReady()) {
        // Nothing to watch: the offer opens again on the next frame.
        Debug::log("Rewarded video cannot be shown");
        lc->reopenOffer();
        return;
    }
    const double amount = type == RewardType::Time ? kTimeAmount : kTriesAmount;
    auto earned = std::make_shared<bool>(false);
    ads->showRewardedVideo(type, [lc, type, amount, earned](AdEvent e, const std::string& error) {
        Debug::log(std::string("RewardVideoDelegate:") + toString(e) + "\n" + error);
        switch (e) {
            case AdEvent::Finished: {
                if (*earned) return;
                *earned = true;
                std::ostringstream os;
                os << "HandleRewardBasedVideoRewarded event received for " << amount << " " << toString(type);
                Debug::log(os.str());
                if (!lc || lc->run().alreadyFinished) return;
                if (type == RewardType::Time)
                    lc->extendTimer(amount);
                else
                    lc->extendTries(amount);
                break;
            }
            case AdEvent::Closed:
                Debug::log("Rewarded video ad has been closed.");
                // Closed before the reward: the player gave up on the offer.
                if (*earned || !lc || lc->run().alreadyFinished || !lc->run().waitingForResponse) return;
                if (type == RewardType::Time)
                    lc->timeIsUP();
                else
                    lc->triesUp();
                break;
            case AdEvent::ShowFailed:
                if (lc) lc->reopenOffer();
                break;
            case AdEvent::Clicked: Debug::log("Rewarded video ad has been clicked."); break;
            case AdEvent::Shown: Debug::log("Rewarded video ad has shown successful."); break;
            default: break;
        }
    });
}

}  // namespace qv
