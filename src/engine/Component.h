#pragma once
#include <string>

#include "engine/Ref.h"
#include "engine/Task.h"

namespace qv {

class GameObject;

// Behaviour attached to a GameObject. The engine calls the hooks: awake once when the object is first
// active, onEnable/onDisable as it turns on and off, start before the first update, then update,
// fixedUpdate and lateUpdate every frame while active and enabled, and onDestroy at the end.
class Component : public Lifetime {
public:
    virtual ~Component();

    GameObject* gameObject() const { return gameObject_; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    bool isActiveAndEnabled() const;
    const std::string& name() const;

    // Starts a sequence owned by this component: it runs at once up to its first wait, and ends when the
    // component is destroyed or its object is deactivated.
    Coroutine startCoroutine(Task task);
    void stopCoroutine(Coroutine c);
    void stopAllCoroutines();

    template <class T>
    T* getComponent() const;

    // For the automation `state` command and tree dumps.
    virtual const char* kindName() const { return "Component"; }
    // Bits that tell the UI passes what this component is, without a cast per object per frame.
    virtual unsigned roles() const { return 0; }

protected:
    virtual void awake() {}
    virtual void onEnable() {}
    virtual void start() {}
    virtual void update() {}
    virtual void fixedUpdate() {}
    virtual void lateUpdate() {}
    virtual void onDisable() {}
    virtual void onDestroy() {}

private:
    friend class GameObject;
    friend class Engine;
    GameObject* gameObject_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool enableCalled_ = false;  // onEnable ran without a matching onDisable
    size_t registryIndex_ = 0;
};

}  // namespace qv

#include "engine/GameObject.h"

namespace qv {
template <class T>
T* Component::getComponent() const {
    return gameObject_->getComponent<T>();
}
}  // namespace qv
