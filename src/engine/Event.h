#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "engine/Ref.h"

namespace qv {

// A notification list. Listeners run in the order added; adding or removing during a call is safe (the
// call sees the list as it was when it began, minus those removed meanwhile). A listener added with an
// owner disappears when the owner is destroyed.
template <class... Args>
class Event {
public:
    using Fn = std::function<void(Args...)>;
    using Id = int;

    Id add(Fn fn) { return addImpl(std::move(fn), {}, false); }
    Id add(const Lifetime* owner, Fn fn) { return addImpl(std::move(fn), owner->lifeToken(), true); }
    // The `+=` of the notification fields.
    Id operator+=(Fn fn) { return add(std::move(fn)); }

    void remove(Id id) {
        for (auto& l : listeners_)
            if (l->id == id) l->removed = true;
        prune();
    }
    void clear() {
        for (auto& l : listeners_) l->removed = true;
        listeners_.clear();
    }
    bool empty() const {
        for (auto& l : listeners_)
            if (live(*l)) return false;
        return true;
    }
    size_t size() const {
        size_t n = 0;
        for (auto& l : listeners_) n += live(*l) ? 1 : 0;
        return n;
    }
    explicit operator bool() const { return !empty(); }

    void invoke(Args... args) {
        if (listeners_.empty()) return;
        auto snapshot = listeners_;
        ++depth_;
        for (auto& l : snapshot)
            if (live(*l)) l->fn(args...);
        --depth_;
        prune();
    }
    void operator()(Args... args) { invoke(args...); }

private:
    struct Listener {
        Id id;
        Fn fn;
        std::weak_ptr<void> owner;
        bool owned;
        bool removed = false;
    };
    static bool live(const Listener& l) { return !l.removed && !(l.owned && l.owner.expired()); }
    Id addImpl(Fn fn, std::weak_ptr<void> owner, bool owned) {
        prune();
        auto l = std::make_shared<Listener>(Listener{++nextId_, std::move(fn), std::move(owner), owned});
        listeners_.push_back(l);
        return l->id;
    }
    void prune() {
        if (depth_ > 0) return;
        std::erase_if(listeners_, [](const std::shared_ptr<Listener>& l) { return !live(*l); });
    }
    std::vector<std::shared_ptr<Listener>> listeners_;
    Id nextId_ = 0;
    int depth_ = 0;
};

}  // namespace qv
