#pragma once
#include <string>

#include "engine/Single.h"

namespace qv {

// What the duel side needs of the app's back navigation: opening the duel screen through "LoadingLevel"
// with the current screen kept for the back key, and handing the back key to a card of its own and back.
// The back-navigation controller registers itself while it exists; without one the duel screen opens
// directly and there is no back key to hand over.
class BackNavigation : public Single<BackNavigation> {
public:
    virtual ~BackNavigation() = default;
    virtual void openThroughLoading(const std::string& scene) = 0;
    virtual void setBackEnabled(bool enabled) = 0;
};

}  // namespace qv
