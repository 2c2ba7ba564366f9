#pragma once
#include <string>

#include "engine/Single.h"

namespace qv {

class LevelControl;

// What the level's time and tries offers need of the adverts: the rewarded video behind their "Watch AD"
// (kind "Time" or "Tries") for the run of the presenter that offers it. The advert flow registers it at start-up; with nothing registered the offer
// cannot be kept and the run ends as declined.
class OfferVideo : public Single<OfferVideo> {
public:
    virtual ~OfferVideo() = default;
    virtual void play(const std::string& kind, LevelControl& presenter) = 0;
};

}  // namespace qv
