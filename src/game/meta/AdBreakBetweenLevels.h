#pragma once
#include "engine/Component.h"

namespace qv {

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
