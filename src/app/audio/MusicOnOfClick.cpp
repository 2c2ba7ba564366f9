#include "app/audio/MusicOnOfClick.h"

namespace qv {

void MusicOnOfClick::start() {
    if (on) current_ = GameObject::instantiate(on, gameObject());
}

void MusicOnOfClick::place(const GameObject::Prefab& icon) {
    if (current_) {
        current_->setActive(false);
        GameObject::destroy(current_.get());
    }
    current_.reset();
    if (icon) current_ = GameObject::instantiate(icon, gameObject());
}

void MusicOnOfClick::turnOn() { place(on); }
void MusicOnOfClick::turnOff() { place(off); }

}  // namespace qv
