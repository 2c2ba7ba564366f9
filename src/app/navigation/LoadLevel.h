#pragma once
#include <memory>

#include "engine/Component.h"
#include "engine/SceneManager.h"

namespace qv {

// The loading screen's worker: stops the menu music and loads the screen the back-navigation controller
// names (sceneToLoad) in the background, checking every frame until it is in.
class LoadLevel : public Component {
public:
    std::shared_ptr<AsyncOperation> operation;
    const char* kindName() const override { return "LoadLevel"; }

protected:
    void start() override;

private:
    Task waitForLoad();
};

}  // namespace qv
