#pragma once
#include <string>

namespace qv {

// Where the level screens' end and menu buttons lead: the same level again, home, the next level.
class LevelNavigation {
public:
    // The current level or puzzle again ("LevelScene" / "PuzzleScene").
    static void restart();
    // The home screen: the history's first screen, else "MainMenu", else the game's first screen.
    static void home();
    // Whether there is a level (or puzzle) after the current one.
    static bool hasNext();
    // The next campaign level, or the next puzzle after a puzzle.
    static void next();
    // Where "home" is without a history: "MainMenu" when this build has it, else the first screen.
    static std::string homeScene();
    // Opens a level screen through "LoadingLevel" when it can, else directly.
    static void openLevelScreen(const std::string& scene);
};

}  // namespace qv
