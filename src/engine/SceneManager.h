#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qv {

// A background scene load; isDone turns true once the scene has been built.
struct AsyncOperation {
    bool isDone = false;
    float progress = 0;
};

// Named screens. A builder makes a screen's objects; loading replaces the current screen at the end of
// the frame, keeping only objects marked dontDestroyOnLoad.
class SceneManager {
public:
    using Builder = std::function<void()>;
    static void registerScene(const std::string& name, Builder build);
    static bool hasScene(const std::string& name);
    static void loadScene(const std::string& name);
    // Loads over the next frames; the screen is swapped in at the end of the frame after this one.
    static std::shared_ptr<AsyncOperation> loadSceneAsync(const std::string& name);
    static const std::string& activeScene();
    static const std::string& pendingScene();

    // Engine only: build a pending scene, if any. Returns true when a scene was loaded.
    static bool processPending();
    static void reset(bool forgetBuilders);
};

}  // namespace qv
