#include "app/audio/MusicHandle.h"

#include "platform/AudioOut.h"
#include "game/sound/AudioManager.h"
#include "ui/Image.h"

namespace qv {

void MusicHandle::start() {
    if (!spriteRenderer) spriteRenderer = getComponent<Image>();
    if (spriteRenderer && spriteRenderer->icon.empty()) {
        spriteRenderer->shape = Image::Shape::Icon;
        spriteRenderer->icon = on;
    }
    if (auto* a = AudioOut::instance()) previousVolume = a->level("MusicVolume").value_or(0.0f);
}

void MusicHandle::ToggleMusic() {
    if (!spriteRenderer) return;
    if (spriteRenderer->icon == on) {
        spriteRenderer->icon = off;
        AudioManager::setMusicVolume(-80.0f);
    } else {
        spriteRenderer->icon = on;
        AudioManager::setMusicVolume(previousVolume);
    }
}

}  // namespace qv
