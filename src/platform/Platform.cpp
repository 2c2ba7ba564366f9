#include "platform/Platform.h"

#include "platform/AudioOut.h"

namespace qv {

namespace {
std::shared_ptr<AudioOut>& audioSlot() {
    static std::shared_ptr<AudioOut> a;
    return a;
}
}  // namespace

AudioOut* Platform::audio() { return audioSlot().get(); }
void Platform::setAudio(std::shared_ptr<AudioOut> a) { audioSlot() = std::move(a); }

}  // namespace qv
