/*
 * Checks how volume changes travel between the slider handlers, the stored preferences, the mixer
 * and the separate kit volume. Each test starts with empty preferences and a recording audio
 * output, calls a handler, loadSettings or a UI component, and reads the levels back. The handlers
 * write preference and mixer together, while loadSettings applies stored levels and stores the
 * mixer's where one is missing. The kit volume is held in two places, which kit() compares.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "frontend/headless/RecordingAudioOut.h"
#include "platform/AudioOut.h"
#include "app/audio/MusicHandle.h"
#include "app/settings/Settings.h"
#include "game/sound/VolumeSettings.h"
#include "ui/Image.h"
#include "ui/NotificationCenter.h"
#include "ui/Slider.h"

namespace qv {
namespace {

struct VolumeTest : ::testing::Test {
    std::shared_ptr<RecordingAudioOut> out = std::make_shared<RecordingAudioOut>();
    void SetUp() override {
        Engine::reset();
        Prefs::deleteAll();
        AudioOut::setInstance(out);
        VolumeSettings::setKitVolume(1);
    }
    void TearDown() override {
        Engine::reset();
        AudioOut::setInstance(nullptr);
        // The static outlives the fixture, so it is put back by hand for whichever test runs next
        // in this process.
        NotificationCenter::masterVolume = 1;
    }
    float kit() const {
        EXPECT_FLOAT_EQ(NotificationCenter::masterVolume, out->kitMasterVolume());  // both players agree
        return out->kitMasterVolume();
    }
};

TEST_F(VolumeTest, SliderHandlersTurnTheirLowestPositionOff) {
    // These values index keys below, so the two lists must keep the same order.
    enum Which { Master, UI, Music, SFX };
    // The handlers scale the kit as 1 + level / 20: -10 gives 0.5. At -20 the level is stored as
    // -80 and the kit follows the stored value, 1 - 80 / 20 = -3. Master treats -35 the same way,
    // while UI keeps -25 as it is, giving -0.25.
    struct Case {
        Which which;
        float in, stored, kit;  // kit 1 where the handler leaves it alone
    } cases[] = {
        {Master, -20, -80, -3},      {Master, -19.9f, -19.9f, 0.005f}, {Master, -10, -10, 0.5f},
        {Master, -35, -80, -3},      {Master, 0, 0, 1},                 {UI, -20, -80, -3},
        {UI, -10, -10, 0.5f},        {UI, -25, -25, -0.25f},             {Music, -20, -80, 1},
        {Music, -5, -5, 1},          {SFX, -20, -80, 1},                 {SFX, -19.5f, -19.5f, 1},
    };
    const char* keys[] = {"MasterVolume", "UIVolume", "MusicVolume", "SFXVolume"};
    for (const Case& c : cases) {
        // Music and SFX leave the kit alone, so without this reset they would show the previous
        // case's value.
        VolumeSettings::setKitVolume(1);
        switch (c.which) {
            case Master: VolumeSettings::setMasterVolume(c.in); break;
            case UI: VolumeSettings::setUIVolume(c.in); break;
            case Music: VolumeSettings::setMusicVolume(c.in); break;
            case SFX: VolumeSettings::setSFXVolume(c.in); break;
        }
        const char* key = keys[c.which];
        // 99 is no level in the table, so a key that was not written shows up as a mismatch.
        EXPECT_FLOAT_EQ(Prefs::getFloat(key, 99), c.stored) << key << " " << c.in;
        EXPECT_FLOAT_EQ(out->level(key).value(), c.stored) << key << " " << c.in;
        EXPECT_NEAR(kit(), c.kit, 1e-5f) << key << " " << c.in;
    }
}

TEST_F(VolumeTest, FirstStartStoresTheMixerLevels) {
    out->setLevel("SFXVolume", -6);
    out->setLevel("UIVolume", -40);
    VolumeSettings::loadSettings();
    EXPECT_FLOAT_EQ(Prefs::getFloat("MasterVolume", 99), 0);
    EXPECT_FLOAT_EQ(Prefs::getFloat("MusicVolume", 99), 0);
    EXPECT_FLOAT_EQ(Prefs::getFloat("SFXVolume", 99), -6);
    EXPECT_FLOAT_EQ(Prefs::getFloat("UIVolume", 99), -40);
    // Loading uses a wider scale than the handlers, 1 + level / 80, so UI at -40 gives 0.5.
    EXPECT_FLOAT_EQ(kit(), 0.5f);
}

TEST_F(VolumeTest, LaterStartsApplyTheStoredLevelsAndScaleTheKitBy80) {
    // The lower of the two levels sets the kit: UI -20 with Master -10 gives 1 - 20 / 80 = 0.75,
    // and UI -10 with Master -40 gives 0.5.
    struct Case {
        float ui, master, kit;
    } cases[] = {{0, 0, 1}, {-20, -10, 0.75f}, {-10, -40, 0.5f}, {-80, 0, 0}, {-5, -5, 0.9375f}};
    for (const Case& c : cases) {
        Prefs::setFloat("MasterVolume", c.master);
        Prefs::setFloat("UIVolume", c.ui);
        Prefs::setFloat("MusicVolume", -30);
        Prefs::setFloat("SFXVolume", -3);
        VolumeSettings::loadSettings();
        EXPECT_FLOAT_EQ(out->level("MasterVolume").value(), c.master);
        EXPECT_FLOAT_EQ(out->level("UIVolume").value(), c.ui);
        EXPECT_FLOAT_EQ(out->level("MusicVolume").value(), -30);
        EXPECT_FLOAT_EQ(out->level("SFXVolume").value(), -3);
        EXPECT_NEAR(kit(), c.kit, 1e-6f) << c.ui << " " << c.master;
    }
}

TEST_F(VolumeTest, DamagedStoredLevelsFallBackToTheMixer) {
    out->setLevel("MusicVolume", -12);
    Prefs::setInt("MasterVolume", -10);     // a hand-edited whole number still reads
    Prefs::setString("MusicVolume", "loud");  // not a level: the mixer's stays, and is stored
    Prefs::setFloat("SFXVolume", 500);        // clamped into the mixer's range
    VolumeSettings::loadSettings();
    EXPECT_FLOAT_EQ(out->level("MasterVolume").value(), -10);
    EXPECT_FLOAT_EQ(out->level("MusicVolume").value(), -12);
    EXPECT_FLOAT_EQ(Prefs::getFloat("MusicVolume", 99), -12);
    EXPECT_FLOAT_EQ(out->level("SFXVolume").value(), 0);
    EXPECT_FLOAT_EQ(Prefs::getFloat("UIVolume", 99), 0);  // missing: stored from the mixer
}

TEST_F(VolumeTest, SliderStartsAtItsGroupLevelWithoutStoringIt) {
    out->setLevel("MusicVolume", -30);
    auto* o = GameObject::create("MusicSlider");
    auto* s = o->addComponent<Slider>();
    s->minValue = -20;
    s->maxValue = 0;
    int changes = 0;
    s->onValueChanged.add([&](float) { ++changes; });
    o->addComponent<SliderSet>()->group = "Music";
    Engine::get().frame(16667);
    // The kit follows the mixer level, 1 - 30 / 80 = 0.625, and not the slider's lowest value,
    // since -20 would give 0.75.
    EXPECT_FLOAT_EQ(kit(), 0.625f);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(Prefs::hasKey("MusicVolume"));
}

TEST_F(VolumeTest, MusicButtonMutesAndRestores) {
    out->setLevel("MusicVolume", -8);
    auto* o = GameObject::create("Music");
    auto* img = o->addComponent<Image>();
    auto* h = o->addComponent<MusicHandle>();
    Engine::get().frame(16667);
    EXPECT_EQ(img->icon, "speaker");
    h->ToggleMusic();
    EXPECT_EQ(img->icon, "mute");
    // Muting drops the group to -80, and the earlier -8 has to be remembered outside the
    // preferences, which stay unset.
    EXPECT_FLOAT_EQ(out->level("MusicVolume").value(), -80);
    h->ToggleMusic();
    EXPECT_EQ(img->icon, "speaker");
    EXPECT_FLOAT_EQ(out->level("MusicVolume").value(), -8);
    EXPECT_FALSE(Prefs::hasKey("MusicVolume"));
}

}  // namespace
}  // namespace qv
