#include "clients/NetworkInbox.h"

#include <algorithm>

#include "clients/MainLoopDispatcher.h"
#include "engine/Component.h"
#include "engine/GameObject.h"

namespace qv {

namespace {

class NetworkInboxPump : public Component {
public:
    const char* kindName() const override { return "NetworkInboxPump"; }

protected:
    void update() override { NetworkInbox::drainAll(); }
};

std::vector<std::weak_ptr<NetworkInbox>>& inboxes() {
    static std::vector<std::weak_ptr<NetworkInbox>> v;
    return v;
}

Ref<NetworkInboxPump>& thePump() {
    static Ref<NetworkInboxPump> r;
    return r;
}

}  // namespace

std::shared_ptr<NetworkInbox> NetworkInbox::create() {
    std::shared_ptr<NetworkInbox> in(new NetworkInbox());
    inboxes().push_back(in);
    ensurePump();
    return in;
}

void NetworkInbox::push(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(fn));
}

void NetworkInbox::drain() {
    std::vector<std::function<void()>> got;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        got.swap(items_);
    }
    for (auto& fn : got) MainLoopDispatcher::post(std::move(fn));
}

void NetworkInbox::ensurePump() {
    auto& r = thePump();
    if (r) return;
    auto* o = GameObject::create("NetworkInboxPump");
    GameObject::dontDestroyOnLoad(o);
    r = o->addComponent<NetworkInboxPump>();
}

void NetworkInbox::drainAll() {
    auto& v = inboxes();
    v.erase(std::remove_if(v.begin(), v.end(), [](const auto& w) { return w.expired(); }), v.end());
    auto live = v;  // a drained call may make or drop an inbox
    for (auto& w : live)
        if (auto in = w.lock()) in->drain();
}

}  // namespace qv
