#include "app/levelselect/LevelLocked.h"

#include "game/sound/AudioManager.h"

namespace qv {

void LevelLocked::levelLocked() { AudioManager::PlaySound("Disabled"); }

}  // namespace qv
