#pragma once
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Persistent.h"
#include "engine/Ref.h"
#include "online/BackNavigation.h"

namespace qv {

// The back-navigation history and the screen "LoadingLevel" opens next. One instance for the whole run;
// the first one made wins. While enabled it also answers the back key (Escape).
class PreviousSceneLoader : public Persistent<PreviousSceneLoader>, public BackNavigation {
public:
    static constexpr const char* kObjectName = "PreviousSceneLoader";
    using Persistent<PreviousSceneLoader>::instance;
    using Persistent<PreviousSceneLoader>::setInstance;

    std::vector<std::string> previousScenes;  // oldest first
    std::string sceneToLoad;
    bool firstPress = false;  // a first back press on a game screen waits for its confirmation
    bool backEnabled = true;

    // Whether `scene` is one of the screens where a level is played.
    static bool isGameScreen(const std::string& scene);

    // Appends the screen on show to the history.
    void AddCurrentSceneToLoadedScenes();
    // Back one screen; quits when the history is empty.
    void LoadPreviousScene();
    // Back to the oldest screen of the history, emptying it. Nothing happens when it is empty.
    void returnHome();
    // Clears firstPress after `time` seconds of real time. A deadline rather than a sequence: this object
    // lives to the end of the program, and a sequence still waiting then would never be freed.
    void ExecuteAfterTime(float time);

    // The duel side's way in: the current screen joins the history, then "LoadingLevel" opens `scene`.
    void openThroughLoading(const std::string& scene) override;
    void setBackEnabled(bool enabled) override { backEnabled = enabled; }

    const char* kindName() const override { return "PreviousSceneLoader"; }

protected:
    void awake() override;
    void update() override;
    void onDestroy() override;

private:
    void backKey();
    int64_t firstPressUntilUs_ = 0;
};

}  // namespace qv
