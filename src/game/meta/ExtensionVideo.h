#pragma once
#include <string>

#include "platform/AdsClient.h"

namespace qv {

class LevelControl;

// The rewarded video behind the "Watch AD" button of the level's time and tries offers. A finished video
// grants the run's one extension; a video that cannot be shown lets the offer open again; a video closed
// before its end counts as a declined offer, so the run does not wait for an answer that never comes.
class ExtensionVideo {
public:
    static constexpr double kTimeAmount = 20;
    static constexpr double kTriesAmount = 1;

    // Makes the level controller's offers play their videos through this class.
    static void install();
    // Plays the video of an offer of kind "Time" or "Tries" for the run of the presenter that offers it.
    static void play(const std::string& kind, LevelControl& presenter);
    // The same by reward kind (Coins has no effect on a level run).
    static void play(RewardType type, LevelControl& presenter);
};

}  // namespace qv
