#pragma once
#include <type_traits>

#include "engine/Ref.h"

namespace qv {

// The one live object of a kind, read as T::instance(). For a component (a Lifetime) the slot is a weak
// handle: it reads empty once the object is destroyed, so the engine's reset between runs clears it by
// construction. For an interface a higher layer implements (DuelLink), the implementer fills the slot
// while it exists and empties it when it goes.
template <class T>
class Single {
public:
    static T* instance() {
        if constexpr (std::is_base_of_v<Lifetime, T>)
            return slot().get();
        else
            return slot();
    }
    static void setInstance(T* object) { slot() = object; }

private:
    // In a function, so that T is complete when the kind of slot is chosen.
    static auto& slot() {
        if constexpr (std::is_base_of_v<Lifetime, T>) {
            static Ref<T> ref;
            return ref;
        } else {
            static T* pointer = nullptr;
            return pointer;
        }
    }
};

}  // namespace qv
