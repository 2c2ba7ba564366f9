#pragma once
#include <memory>

namespace qv {

class DailyLauncher;
class GameServices;
class LevelManager;
class MultiPlayerManager;
class Player;
class PreviousSceneLoader;
class RemoteSettingsManager;
class StatsStore;
class TutorialManager;

// What the screens' builders work with, handed to each of them when the game registers its screens: the
// profile, the game service, the back history, the level catalogue with the level on show, the
// statistics, the duel manager, the tutorials, the computer's remote tuning, and the daily challenge's launcher with the run it
// opened. Cheap to copy: what the screens' own callbacks keep of it stays valid for as long as they do.
class ScreenContext {
public:
    ScreenContext();

    // The live profile; null before it is made.
    Player* profile() const;
    // The game-service connection; null when none is set up.
    GameServices* services() const;
    // The back history and the screen "LoadingLevel" opens next (made on first use).
    PreviousSceneLoader& navigation() const;
    LevelManager& levels() const;
    StatsStore& stats() const;
    MultiPlayerManager& duels() const;
    TutorialManager& tutorials() const;
    // The computer's remote tuning; null before it is made.
    const RemoteSettingsManager* tuning() const;
    DailyLauncher& daily() const { return *daily_; }

private:
    std::shared_ptr<DailyLauncher> daily_;
};

}  // namespace qv
