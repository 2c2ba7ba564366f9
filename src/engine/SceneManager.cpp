#include "engine/SceneManager.h"

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Time.h"

namespace qv {

namespace {
struct SceneState {
    std::map<std::string, SceneManager::Builder> builders;
    std::string active;
    std::string pending;
    std::shared_ptr<AsyncOperation> pendingOp;
    int64_t notBeforeFrame = 0;
};
SceneState& st() {
    static SceneState s;
    return s;
}
}  // namespace

void SceneManager::registerScene(const std::string& name, Builder build) { st().builders[name] = std::move(build); }
bool SceneManager::hasScene(const std::string& name) { return st().builders.count(name) > 0; }

void SceneManager::loadScene(const std::string& name) {
    if (!hasScene(name)) {
        Debug::logWarning("Scene '" + name + "' couldn't be loaded because it has not been registered");
        return;
    }
    st().pending = name;
    st().pendingOp.reset();
    st().notBeforeFrame = 0;
}

std::shared_ptr<AsyncOperation> SceneManager::loadSceneAsync(const std::string& name) {
    auto op = std::make_shared<AsyncOperation>();
    if (!hasScene(name)) {
        Debug::logWarning("Scene '" + name + "' couldn't be loaded because it has not been registered");
        op->isDone = true;
        return op;
    }
    st().pending = name;
    st().pendingOp = op;
    st().notBeforeFrame = Time::frameCount() + 2;
    return op;
}

const std::string& SceneManager::activeScene() { return st().active; }
const std::string& SceneManager::pendingScene() { return st().pending; }

bool SceneManager::processPending() {
    auto& s = st();
    if (s.pending.empty()) return false;
    if (Time::frameCount() < s.notBeforeFrame) {
        if (s.pendingOp) s.pendingOp->progress = 0.5f;
        return false;
    }
    const std::string name = std::exchange(s.pending, {});
    auto op = std::exchange(s.pendingOp, nullptr);
    Engine::get().destroyAllExceptKept();
    s.active = name;
    Time::markLevelLoad();
    s.builders[name]();
    if (op) {
        op->progress = 1;
        op->isDone = true;
    }
    Engine::get().sceneLoaded(name);
    return true;
}

void SceneManager::reset(bool forgetBuilders) {
    auto& s = st();
    if (forgetBuilders) s.builders.clear();
    s.active.clear();
    s.pending.clear();
    s.pendingOp.reset();
}

}  // namespace qv
