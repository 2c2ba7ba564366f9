#pragma once
#include <memory>

namespace qv {

class AudioOut;

// The outside clients the running game talks to, chosen by the app at start-up.
class Platform {
public:
    static AudioOut* audio();
    static void setAudio(std::shared_ptr<AudioOut> a);
};

}  // namespace qv
