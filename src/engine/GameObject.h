#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Ref.h"
#include "engine/RectTransform.h"

namespace qv {

class Component;

// A node of the scene tree: a name, a tag, an active flag, a parent, children and components.
class GameObject : public Lifetime {
public:
    using Prefab = std::function<GameObject*(GameObject* parent)>;

    // Makes a new object under `parent` (a root of the current scene when null).
    static GameObject* create(const std::string& name, GameObject* parent = nullptr);
    // Builds a copy of a template under `parent`.
    static GameObject* instantiate(const Prefab& prefab, GameObject* parent = nullptr);
    // Destroys at the end of this frame, or `delaySeconds` of game time from now.
    static void destroy(GameObject* obj, double delaySeconds = 0);
    static void destroy(Component* c);
    // Keeps a root object alive across scene loads.
    static void dontDestroyOnLoad(GameObject* obj);
    // The first active object with this name anywhere, or null.
    static GameObject* find(const std::string& name);

    ~GameObject() override;

    std::string name;
    std::string tag;
    RectTransform rect;
    int sortingOrder = 0;  // roots with a higher order draw on top

    template <class T, class... A>
    T* addComponent(A&&... args) {
        auto c = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = c.get();
        attach(std::move(c));
        return raw;
    }
    template <class T>
    T* getComponent() const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !doomed(c.get())) return t;
        return nullptr;
    }
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) return nullptr;
        if (auto* t = getComponent<T>()) return t;
        for (auto& ch : children_)
            if (auto* t = ch->getComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    void getComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) return;
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !doomed(c.get())) out.push_back(t);
        for (auto& ch : children_) ch->getComponentsInChildren<T>(out, includeInactive);
    }
    template <class T>
    T* getComponentInParent() const {
        for (const GameObject* o = this; o; o = o->parent_)
            if (auto* t = o->getComponent<T>()) return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    void setActive(bool on);
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }

    GameObject* parent() const { return parent_; }
    const std::vector<std::unique_ptr<GameObject>>& children() const { return children_; }
    GameObject* child(size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }
    size_t childCount() const { return children_.size(); }
    // A descendant by a path of names joined by "/", or null.
    GameObject* findChild(const std::string& path) const;
    void setParent(GameObject* newParent);
    void setAsLastSibling();
    void setAsFirstSibling();
    int siblingIndex() const;
    std::string path() const;
    bool isDontDestroyOnLoad() const { return dontDestroy_; }
    // The union of the components' role bits.
    unsigned roles() const { return roles_; }
    void recomputeRoles();

private:
    friend class Engine;
    friend class Component;
    GameObject() = default;
    static bool doomed(const Component* c);
    void attach(std::unique_ptr<Component> c);
    void propagateActive(bool parentActive);

    std::vector<std::unique_ptr<Component>> components_;
    std::vector<std::unique_ptr<GameObject>> children_;
    GameObject* parent_ = nullptr;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool dontDestroy_ = false;
    uint64_t serial_ = 0;
    unsigned roles_ = 0;
};

}  // namespace qv
