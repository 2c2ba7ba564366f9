#pragma once
#include "frontend/headless/RecordingAudioOut.h"

namespace qv {

// The page's sound output. Every request is recorded as the headless output records it (the automation
// interface's `sounds` works the same in the browser); the browser's audio starts on the first touch.
class WebAudioOut : public RecordingAudioOut {
public:
    void unlocked() { unlocked_ = true; }
    bool isUnlocked() const { return unlocked_; }

private:
    bool unlocked_ = false;
};

}  // namespace qv
