#pragma once
#include <string>

#include "engine/Component.h"

namespace qv {

// The shared handler of the menu buttons: forward moves (each first records the screen on show in the
// back history), the game service's own views, and the outside pages.
class ButtonClickHandle : public Component {
public:
    static void goToLevelSelect();
    static void goToSettings();
    static void goToShop();
    static void goToSupport();
    static void goToHelp();
    static void goToStats();
    static void GoToMultiplayer();
    static void goToHighScore();
    static void goToMedalsLeaderBoard();
    static void goToAchievements();
    static void rateMe();
    static void facebook();
    static void twitter();
    static void credits();
    static void privacyPolicy();
    // Back one screen (the menus' back button). A screen opened without a history goes to the main menu
    // rather than quitting: quitting is the back key's answer on the main menu only.
    static void goBack();
    // The level screens' end buttons.
    static void LevelEnd();
    static void returnToHome();

    // The duel's end button: leaves the room first (a note shows while it goes), then the duel menu.
    static void PVPMatchEnd();
    static void ReturnToPVPMenu();

    // History + "MenuClick" + load `scene`; a screen this build lacks is logged and nothing moves.
    static void forward(const std::string& scene);
    const char* kindName() const override { return "ButtonClickHandle"; }
};

}  // namespace qv
