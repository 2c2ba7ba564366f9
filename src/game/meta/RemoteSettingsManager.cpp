#include "game/meta/RemoteSettingsManager.h"

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "platform/GameServices.h"

namespace qv {

void RemoteSettingsManager::awake() {
    if (claim()) GameObject::dontDestroyOnLoad(gameObject());
    loadRemoteSettings();
}

void RemoteSettingsManager::loadRemoteSettings() {
    auto apply = [](Ref<RemoteSettingsManager> self, bool isNormal, int v) {
        if (RemoteSettingsManager* m = self.get()) (isNormal ? m->normalAi : m->hardAi) = v;
    };
    auto* gs = GameServices::instance();
    if (!gs) {
        Debug::log("Remote settings: no game service, defaults kept");
        apply(Ref<RemoteSettingsManager>(this), true, defaultNormal);
        apply(Ref<RemoteSettingsManager>(this), false, defaultHard);
        return;
    }
    Ref<RemoteSettingsManager> self(this);
    gs->getInt(normal, defaultNormal, [self, apply](int v) { apply(self, true, v); });
    gs->getInt(hard, defaultHard, [self, apply](int v) { apply(self, false, v); });
}

}  // namespace qv
