#include "game/play/LevelPart.h"

#include "game/play/LevelControl.h"

namespace qv {

LevelPart::LevelPart(LevelControl* presenter) : presenter_(presenter) {}

}  // namespace qv
