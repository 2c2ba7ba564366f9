#include "engine/GameObject.h"

#include <algorithm>

#include "engine/Component.h"
#include "engine/Debug.h"
#include "engine/Engine.h"

namespace qv {

GameObject::~GameObject() = default;

bool GameObject::doomed(const Component* c) { return c->destroyRequested(); }

GameObject* GameObject::create(const std::string& name, GameObject* parent) {
    std::unique_ptr<GameObject> obj(new GameObject());
    obj->name = name;
    obj->serial_ = Engine::get().nextSerial();
    GameObject* raw = obj.get();
    if (parent) {
        obj->parent_ = parent;
        obj->activeInHierarchy_ = parent->activeInHierarchy_;
        parent->children_.push_back(std::move(obj));
    } else {
        Engine::get().registerRoot(std::move(obj));
    }
    return raw;
}

GameObject* GameObject::instantiate(const Prefab& prefab, GameObject* parent) {
    if (!prefab) return nullptr;
    return prefab(parent);
}

void GameObject::destroy(GameObject* obj, double delaySeconds) {
    if (obj) Engine::get().requestDestroy(obj, delaySeconds);
}
void GameObject::destroy(Component* c) {
    if (c) Engine::get().requestDestroy(c);
}

void GameObject::dontDestroyOnLoad(GameObject* obj) {
    if (!obj) return;
    // Only whole trees survive a load, so a child is moved to the root first.
    if (obj->parent_) obj->setParent(nullptr);
    obj->dontDestroy_ = true;
}

static GameObject* findIn(GameObject* o, const std::string& name) {
    if (!o->activeInHierarchy()) return nullptr;
    if (o->name == name && !o->destroyRequested()) return o;
    for (auto& c : o->children())
        if (auto* f = findIn(c.get(), name)) return f;
    return nullptr;
}

GameObject* GameObject::find(const std::string& name) {
    for (auto& r : Engine::get().roots())
        if (auto* f = findIn(r.get(), name)) return f;
    return nullptr;
}

void GameObject::attach(std::unique_ptr<Component> c) {
    Component* raw = c.get();
    raw->gameObject_ = this;
    components_.push_back(std::move(c));
    roles_ |= raw->roles();
    Engine::get().registerComponent(raw);
    if (activeInHierarchy_) {
        raw->awoken_ = true;
        raw->awake();
        if (raw->enabled_ && !raw->enableCalled_ && activeInHierarchy_ && !raw->destroyRequested()) {
            raw->enableCalled_ = true;
            raw->onEnable();
        }
    }
}

void GameObject::setActive(bool on) {
    if (activeSelf_ == on) return;
    activeSelf_ = on;
    propagateActive(parent_ ? parent_->activeInHierarchy_ : true);
}

void GameObject::propagateActive(bool parentActive) {
    const bool now = parentActive && activeSelf_;
    if (now == activeInHierarchy_) return;
    activeInHierarchy_ = now;
    // Index loops: a hook may add components or children while we walk.
    for (size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i].get();
        if (c->destroyRequested()) continue;
        if (now) {
            if (!c->awoken_) {
                c->awoken_ = true;
                c->awake();
            }
            if (c->enabled_ && !c->enableCalled_ && activeInHierarchy_) {
                c->enableCalled_ = true;
                c->onEnable();
            }
        } else {
            Engine::get().stopAll(c);
            if (c->enableCalled_) {
                c->enableCalled_ = false;
                c->onDisable();
            }
        }
    }
    for (size_t i = 0; i < children_.size(); ++i) children_[i]->propagateActive(activeInHierarchy_);
}

GameObject* GameObject::findChild(const std::string& path) const {
    const GameObject* cur = this;
    size_t pos = 0;
    while (cur && pos <= path.size()) {
        const size_t slash = path.find('/', pos);
        const std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        const GameObject* next = nullptr;
        for (auto& c : cur->children_)
            if (c->name == part && !c->destroyRequested()) {
                next = c.get();
                break;
            }
        cur = next;
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    return const_cast<GameObject*>(cur);
}

void GameObject::setParent(GameObject* newParent) {
    if (newParent == parent_) return;
    for (GameObject* p = newParent; p; p = p->parent_)
        if (p == this) {
            Debug::logWarning("setParent: '" + name + "' can't become a child of its own descendant");
            return;
        }
    std::unique_ptr<GameObject> self;
    if (parent_) {
        auto& sib = parent_->children_;
        auto it = std::find_if(sib.begin(), sib.end(), [&](auto& p) { return p.get() == this; });
        self = std::move(*it);
        sib.erase(it);
    } else {
        self = Engine::get().detachRoot(this);
    }
    parent_ = newParent;
    if (newParent) {
        dontDestroy_ = false;
        newParent->children_.push_back(std::move(self));
    } else {
        Engine::get().registerRoot(std::move(self));
    }
    propagateActive(newParent ? newParent->activeInHierarchy_ : true);
}

static std::vector<std::unique_ptr<GameObject>>* siblingsOf(GameObject* o) {
    if (o->parent()) return const_cast<std::vector<std::unique_ptr<GameObject>>*>(&o->parent()->children());
    return const_cast<std::vector<std::unique_ptr<GameObject>>*>(&Engine::get().roots());
}

void GameObject::setAsLastSibling() {
    auto* sib = siblingsOf(this);
    auto it = std::find_if(sib->begin(), sib->end(), [&](auto& p) { return p.get() == this; });
    if (it != sib->end()) std::rotate(it, it + 1, sib->end());
}

void GameObject::setAsFirstSibling() {
    auto* sib = siblingsOf(this);
    auto it = std::find_if(sib->begin(), sib->end(), [&](auto& p) { return p.get() == this; });
    if (it != sib->end()) std::rotate(sib->begin(), it, it + 1);
}

int GameObject::siblingIndex() const {
    auto* sib = siblingsOf(const_cast<GameObject*>(this));
    for (size_t i = 0; i < sib->size(); ++i)
        if ((*sib)[i].get() == this) return static_cast<int>(i);
    return -1;
}

void GameObject::recomputeRoles() {
    roles_ = 0;
    for (auto& c : components_) roles_ |= c->roles();
}

std::string GameObject::path() const {
    return parent_ ? parent_->path() + "/" + name : name;
}

}  // namespace qv
