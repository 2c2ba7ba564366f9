#include "scenes/SettingsScene.h"

#include "engine/Prefs.h"
#include "game/meta/ShowGDPRSetting.h"
#include "game/play/CodesLeft.h"
#include "scenes/MenuChrome.h"
#include "app/navigation/ButtonClickHandle.h"
#include "app/audio/MusicHandle.h"
#include "app/navigation/PreviousSceneLoader.h"
#include "app/settings/Settings.h"
#include "game/sound/VolumeSettings.h"
#include "ui/Slider.h"
#include "ui/Toggle.h"
#include "ui/Widgets.h"

namespace qv {

namespace {

using Handler = void (Settings::*)(float);

// One volume row: its name, a slider from the off position (-20 dB) to full (0 dB), bound to `handler`.
void volumeRow(GameObject* card, Settings* settings, const std::string& group, const std::string& caption,
               const std::string& icon, Handler handler, float y) {
    auto* row = GameObject::create(group + "Volume", card);
    row->rect.setBox(40, y, 900, 150);
    widgets::icon(row, "Icon", icon, palette::accent)->gameObject()->rect.setBox(0, 20, 70, 70);
    auto* name = widgets::label(row, "Caption", caption, 44, true);
    name->gameObject()->rect.setBox(96, 10, 500, 90);
    name->halign = HAlign::Left;
    auto* sObj = GameObject::create("Slider", row);
    sObj->rect.setBox(0, 100, 900, 50);
    auto* s = sObj->addComponent<Slider>();
    s->minValue = VolumeSettings::kSliderMin;
    s->maxValue = 0;
    sObj->addComponent<SliderSet>()->group = group;
    Ref<Settings> ref(settings);
    s->onValueChanged.add(settings, [ref, handler](float v) {
        if (ref) (ref.get()->*handler)(v);
    });
}

GameObject* card(GameObject* root, const std::string& name, float y, float h) {
    auto* c = widgets::panel(root, name, palette::panel);
    c->rect.setBox(40, y, 1000, h);
    return c;
}

KitButton* rowButton(GameObject* parent, const std::string& name, const std::string& caption, float y) {
    auto* b = widgets::button(parent, name, caption, false, 44);
    b->gameObject()->rect.setBox(40, y, 920, 120);
    return b;
}

}  // namespace

void buildSettingsScene(const ScreenContext& ctx) {
    ctx.navigation();
    auto* root = widgets::screenRoot("Settings");
    auto* settings = root->addComponent<Settings>();
    menu::topBar(root, "SETTINGS");

    auto* sound = card(root, "Sound", 220, 760);
    menu::heading(sound, "Heading", "Sound", 40, 30, 600);
    auto* music = widgets::iconButton(sound, "MusicButton", "speaker", palette::accent);
    music->gameObject()->rect.setBox(850, 24, 110, 110);
    auto* handle = music->gameObject()->addComponent<MusicHandle>();
    handle->on = "speaker";
    handle->off = "mute";
    if (auto* img = music->gameObject()->findChild("Icon")) handle->spriteRenderer = img->getComponent<Image>();
    music->onClick.add(handle, [handle] { handle->ToggleMusic(); });
    volumeRow(sound, settings, "Master", "Master", "volume", &Settings::setMasterVolume, 140);
    volumeRow(sound, settings, "Music", "Music", "music", &Settings::setMusicVolume, 290);
    volumeRow(sound, settings, "SFX", "Effects", "bolt", &Settings::setSFXVolume, 440);
    volumeRow(sound, settings, "UI", "Interface", "sound", &Settings::setUIVolume, 590);

    auto* game = card(root, "Game", 1000, 650);
    menu::heading(game, "Heading", "Game", 40, 30, 600);
    auto* tutRow = GameObject::create("Tutorial", game);
    tutRow->rect.setBox(40, 130, 920, 110);
    auto* tutCaption = widgets::label(tutRow, "Caption", "Tutorials", 44, true);
    tutCaption->gameObject()->rect.setBox(0, 0, 600, 110);
    tutCaption->halign = HAlign::Left;
    auto* tObj = GameObject::create("Toggle", tutRow);
    tObj->rect.setBox(780, 20, 140, 70);
    tObj->addComponent<ToggleTutorial>()->toggle = tObj->addComponent<Toggle>();

    // The assist: how many numbers are still possible, shown on the board; games played with it are
    // marked as assisted in the statistics.
    auto* codesRow = GameObject::create("CodesLeft", game);
    codesRow->rect.setBox(40, 240, 920, 110);
    auto* codesCaption = widgets::label(codesRow, "Caption", "Show codes left", 44, true);
    codesCaption->gameObject()->rect.setBox(0, 0, 700, 110);
    codesCaption->halign = HAlign::Left;
    auto* cObj = GameObject::create("Toggle", codesRow);
    cObj->rect.setBox(780, 20, 140, 70);
    auto* codesToggle = cObj->addComponent<Toggle>();
    codesToggle->setIsOn(CodesLeft::settingOn(), false);
    codesToggle->onValueChanged.add(codesToggle, [](bool on) {
        Prefs::setInt(CodesLeft::kSettingKey, on ? 1 : 0);
        Prefs::flush();
    });

    auto* consent = rowButton(game, "Consent", "ADVERT PRIVACY", 370);
    auto* gdpr = consent->gameObject()->addComponent<ShowGDPRSetting>();
    consent->onClick.add(gdpr, [gdpr] { gdpr->showConsentDialog(); });
    auto* privacy = rowButton(game, "PrivacyPolicy", "PRIVACY POLICY", 510);
    privacy->onClick.add(privacy, [] { ButtonClickHandle::privacyPolicy(); });

    auto* credits = widgets::button(root, "Credits", "CREDITS", false, 44);
    credits->gameObject()->rect.setBox(290, 1680, 500, 110);
    credits->onClick.add(credits, [] { ButtonClickHandle::credits(); });
    auto* ver = widgets::label(root, "Version", "", 34, false, palette::textDim);
    ver->gameObject()->rect.setBox(0, 1820, 1080, 60);
    ver->gameObject()->addComponent<VersionSet>();
}

}  // namespace qv
