#include "app/settings/Settings.h"

#include "app/tutorial/TutorialManager.h"
#include "game/sound/VolumeSettings.h"

namespace qv {

void Settings::setMasterVolume(float volume) { VolumeSettings::setMasterVolume(volume); }
void Settings::setMusicVolume(float volume) { VolumeSettings::setMusicVolume(volume); }
void Settings::setSFXVolume(float volume) { VolumeSettings::setSFXVolume(volume); }
void Settings::setUIVolume(float volume) { VolumeSettings::setUIVolume(volume); }
void Settings::toggleTutorial(bool state) { TutorialManager::setTutorialsOn(state); }

}  // namespace qv
