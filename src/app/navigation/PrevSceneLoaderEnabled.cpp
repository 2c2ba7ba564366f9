#include "app/navigation/PrevSceneLoaderEnabled.h"

#include "app/navigation/PreviousSceneLoader.h"

namespace qv {

void PrevSceneLoaderEnabled::backEnabled(bool isEnabled) {
    if (PreviousSceneLoader* l = PreviousSceneLoader::instance.get()) l->backEnabled = isEnabled;
}

}  // namespace qv
