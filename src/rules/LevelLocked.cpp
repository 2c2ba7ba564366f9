#include "rules/LevelLocked.h"

#include "shell/AudioManager.h"

namespace qv {

void LevelLocked::levelLocked() { AudioManager::PlaySound("Disabled"); }

}  // namespace qv
