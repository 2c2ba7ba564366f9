#pragma once
#include <string>

#include "engine/Component.h"
#include "platform/AdsClient.h"

namespace qv {

// The transit screens that show an interstitial advert on the way to the next screen.

// The transit screen on the way to "Loading": shows an interstitial when one is ready, then goes on.
class AdBreak : public Component {
public:
    static constexpr const char* kNextScene = "Loading";
    const char* kindName() const override { return "AdBreak"; }

    // The interstitial handler of a transit screen: logs every event and loads `next` once the advert
    // has gone (closed or failed to show).
    static AdsClient::Handler interstitialHandler(const std::string& next);
    // Loads `scene`, or says why not when it does not exist.
    static void goOn(const std::string& scene);

protected:
    void start() override;
};

// The transit screen on the way into a level: an interstitial on the first due check and every third
// after it, then "LoadingLevel".
class AdBreakBetweenLevels : public Component {
public:
    static constexpr const char* kNextScene = "LoadingLevel";
    const char* kindName() const override { return "AdBreakBetweenLevels"; }

protected:
    void start() override;
};

}  // namespace qv
