#pragma once
#include <memory>

namespace qv {

// Something with a lifetime that weak handles can watch: objects and components.
class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;
    virtual ~Lifetime() = default;
    std::weak_ptr<void> lifeToken() const { return token_; }
    // True once destroy has been asked for, even before the end of the frame frees it.
    bool destroyRequested() const { return destroyRequested_; }

protected:
    void endLife() { token_.reset(); }
    bool destroyRequested_ = false;

private:
    std::shared_ptr<void> token_ = std::make_shared<char>(0);
    friend class Engine;
};

// A weak handle: reads as empty once the object it names has been destroyed.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : p_(p) {
        if (p) token_ = p->lifeToken();
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : Ref(o.get()) {}

    T* get() const { return (p_ && !token_.expired()) ? p_ : nullptr; }
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* o) const { return get() == o; }
    void reset() {
        p_ = nullptr;
        token_.reset();
    }

private:
    T* p_ = nullptr;
    std::weak_ptr<void> token_;
};

}  // namespace qv
