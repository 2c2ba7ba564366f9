#pragma once
#include <memory>
#include <utility>

namespace qv {

// The slot of one outside client, chosen by the app at start-up (or by a test): T::instance() is the client
// in use or null, T::setInstance(client) replaces it, and the slot owns what it holds. A role with a
// stand-in for when none is installed (the recording analytics) names it in T::fallback().
template <class T>
class ServiceSlot {
public:
    static T* instance() { return slot().get(); }
    static void setInstance(std::shared_ptr<T> client) { slot() = client ? std::move(client) : T::fallback(); }
    static std::shared_ptr<T> fallback() { return nullptr; }

private:
    static std::shared_ptr<T>& slot() {
        static std::shared_ptr<T> held = T::fallback();
        return held;
    }
};

}  // namespace qv
