#pragma once
#include <string>

namespace qv {

// The game's start-up: registers every screen and names the first one.
class Game {
public:
    static void registerScenes();
    static std::string firstScene();
};

}  // namespace qv
