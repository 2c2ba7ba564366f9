#pragma once
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"
#include "game/play/LevelPart.h"

namespace qv {

// The level screen's pause menu: the menu button or the back key (once play is open) shows it; the game
// stands still (time scale 0) while it is up. Resume, concede the run, or go home.
class InGameMenu : public LevelPart {
public:
    using LevelPart::LevelPart;
    Ref<GameObject> menu;
    bool isShown = false;
    // An overlay over the screen (the review) that the back key closes before it reaches the menu.
    Ref<GameObject> cover;

    void toggleMenu();
    void showMenu();
    void hideMenu();
    void resume() { hideMenu(); }
    // Gives the run up as failed; does nothing once the run has its result.
    void concede();
    void home();
    const char* kindName() const override { return "InGameMenu"; }

protected:
    void update() override;
    void onDestroy() override;

private:
    float savedScale_ = 1;
};

}  // namespace qv
