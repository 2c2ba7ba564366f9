/*
 * Keeps one shared popup presenter and turns calls on it into requests for NotificationCenter,
 * which does the showing. get() creates the presenter on demand, and awake() records it in pm.
 */
#include "shell/PopupManager.h"

#include "engine/GameObject.h"
#include "ui/NotificationCenter.h"

namespace qv {

void PopupManager::awake() {
    if (!pm) {
        pm = this;
        return;
    }
    // One presenter for the whole run: a later one removes itself.
    if (pm.get() != this) GameObject::destroy(gameObject());
}

// pm is not assigned here: the return value relies on awake() having set it while the component
// was being added.
PopupManager* PopupManager::get() {
    if (!pm) {
        auto* o = GameObject::create("PopupManager");
        GameObject::dontDestroyOnLoad(o);
        o->addComponent<PopupManager>();
    }
    return pm.get();
}

void PopupManager::showPopupWithCalbacks(const std::string& popupName, const std::string& title, const std::string& message,
                                         const std::vector<std::string>& buttonNames, const std::vector<std::string>& buttonText,
                                         const std::vector<std::function<void()>>& actions, float lifetime) {
    NotificationRequest r;
    r.templateName = popupName;
    r.title = title;
    r.message = message;
    r.buttonNames = buttonNames;
    r.buttonTexts = buttonText;
    r.actions = actions;
    r.lifetime = lifetime;
    // Requests from here always ask to be queued.
    r.addToQueue = true;
    NotificationCenter::show(std::move(r));
}

}  // namespace qv
