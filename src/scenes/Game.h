#pragma once
#include <string>

namespace qv {

// The game's start-up: registers every screen and names the first one.
class Game {
public:
    static void registerScenes();
    // Before the first screen: the profile loaded from the device, the automation's state sections.
    static void start();
    static std::string firstScene();
};

}  // namespace qv
