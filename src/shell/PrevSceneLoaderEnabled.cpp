/*
 * Passes the back setting to the current PreviousSceneLoader, and does nothing when there is none.
 */
#include "shell/PrevSceneLoaderEnabled.h"

#include "shell/PreviousSceneLoader.h"

namespace qv {

void PrevSceneLoaderEnabled::backEnabled(bool isEnabled) {
    if (PreviousSceneLoader* l = PreviousSceneLoader::instance.get()) l->backEnabled = isEnabled;
}

}  // namespace qv
