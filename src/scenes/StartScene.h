#pragma once

namespace qv {

// A small title screen the game opens on until its full start-up path is in place.
void buildStartScene();

}  // namespace qv
