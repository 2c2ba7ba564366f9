#include "app/audio/SliderSet.h"

#include "engine/Debug.h"
#include "platform/AudioOut.h"
#include "game/sound/VolumeSettings.h"
#include "ui/Slider.h"

namespace qv {

void SliderSet::start() {
    Slider* s = slider ? slider : getComponent<Slider>();
    auto* a = AudioOut::instance();
    if (!s || !a) return;
    auto level = a->level(group + "Volume");
    if (!level) {
        Debug::log("SliderSet: no mixer level " + group + "Volume");
        return;
    }
    VolumeSettings::setKitVolume(VolumeSettings::kitVolume80(*level));
    // Showing the level is not a change: the handlers would store it and reset the kit volume.
    s->setValue(*level, false);
}

}  // namespace qv
