#pragma once
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Single.h"

namespace qv {

// A component of which one lives for the whole run: T::instance() reads it, T::get() makes it when there
// is none, on an object named T::kObjectName that is kept across screens. The first one made wins; a
// later one removes its own object as it wakes. A kind that does more when it wakes or goes calls
// claim() and release() from its own awake and onDestroy.
template <class T>
class Persistent : public Component, public Single<T> {
public:
    using Single<T>::instance;

    static T* get() {
        if (!instance()) {
            GameObject* o = GameObject::create(T::kObjectName);
            GameObject::dontDestroyOnLoad(o);
            o->addComponent<T>();
        }
        return instance();
    }

protected:
    // Takes the slot; false, with the object on its way out, when another one holds it already.
    bool claim() {
        T* self = static_cast<T*>(this);
        if (T* other = instance(); other && other != self) {
            GameObject::destroy(gameObject());
            return false;
        }
        Single<T>::setInstance(self);
        return true;
    }
    void release() {
        if (instance() == static_cast<T*>(this)) Single<T>::setInstance(nullptr);
    }
    void awake() override { claim(); }
    void onDestroy() override { release(); }
};

}  // namespace qv
