#include "app/settings/Settings.h"

#include "app/tutorial/TutorialManager.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "game/sound/VolumeSettings.h"
#include "platform/AudioOut.h"
#include "ui/Slider.h"
#include "ui/Text.h"
#include "ui/Toggle.h"

namespace qv {

void Settings::setMasterVolume(float volume) { VolumeSettings::setMasterVolume(volume); }
void Settings::setMusicVolume(float volume) { VolumeSettings::setMusicVolume(volume); }
void Settings::setSFXVolume(float volume) { VolumeSettings::setSFXVolume(volume); }
void Settings::setUIVolume(float volume) { VolumeSettings::setUIVolume(volume); }
void Settings::toggleTutorial(bool state) { TutorialManager::setTutorialsOn(state); }

void SliderSet::start() {
    Slider* s = slider ? slider : getComponent<Slider>();
    auto* a = AudioOut::instance();
    if (!s || !a) return;
    auto level = a->level(group + "Volume");
    if (!level) {
        Debug::log("SliderSet: no mixer level " + group + "Volume");
        return;
    }
    VolumeSettings::setKitVolume(VolumeSettings::kitVolume80(*level));
    // Showing the level is not a change: the handlers would store it and reset the kit volume.
    s->setValue(*level, false);
}

void ToggleTutorial::start() {
    if (!toggle) toggle = getComponent<Toggle>();
    if (!toggle) return;
    toggle->setIsOn(TutorialManager::get()->tutorialOn, false);
    toggle->onValueChanged.add(this, [this](bool on) { toggleTutorial(on); });
}

void ToggleTutorial::toggleTutorial(bool state) { TutorialManager::setTutorialsOn(state); }

void VersionSet::start() {
    version = "Version " + Application::version();
    Text* t = label ? label.get() : getComponent<Text>();
    if (t) t->setText(version);
}

}  // namespace qv
