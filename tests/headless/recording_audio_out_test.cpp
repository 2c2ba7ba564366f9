#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/Debug.h"
#include "frontend/headless/RecordingAudioOut.h"
#include "platform/MixerLevels.h"

namespace qv {
namespace {

TEST(MixerLevels, DecibelsMapToGain) {
    struct Case {
        float dB, gain;
    } cases[] = {{0.0f, 1.0f}, {-6.0206f, 0.5f}, {-20.0f, 0.1f}, {-79.9f, 1.0116e-4f}, {-80.0f, 0.0f},
                 {-200.0f, 0.0f}, {20.0f, 10.0f}};
    for (const Case& c : cases) EXPECT_NEAR(decibelsToGain(c.dB), c.gain, c.gain * 1e-3f + 1e-9f) << c.dB;
    EXPECT_EQ(decibelsToGain(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(MixerLevels, EffectiveGainIsMasterTimesGroup) {
    MixerLevels m;
    EXPECT_FLOAT_EQ(m.gain(MixerGroup::SFX), 1.0f);
    ASSERT_TRUE(m.set("MasterVolume", -20.0f));
    ASSERT_TRUE(m.set("MusicVolume", -6.0206f));
    ASSERT_TRUE(m.set("UIVolume", -80.0f));
    EXPECT_NEAR(m.gain(MixerGroup::Master), 0.1f, 1e-5f);
    EXPECT_NEAR(m.gain(MixerGroup::Music), 0.05f, 1e-5f);
    EXPECT_NEAR(m.gain(MixerGroup::SFX), 0.1f, 1e-5f);
    EXPECT_EQ(m.gain(MixerGroup::UI), 0.0f);
    ASSERT_TRUE(m.set("MasterVolume", -80.0f));
    EXPECT_EQ(m.gain(MixerGroup::SFX), 0.0f);
}

TEST(MixerLevels, UnknownNamesAndNaNAreRefused) {
    MixerLevels m;
    Debug::clear();
    EXPECT_FALSE(m.set("Volume", -3.0f));
    EXPECT_FALSE(m.set("mastervolume", -3.0f));
    EXPECT_FALSE(m.get("Volume"));
    EXPECT_FALSE(m.set("SFXVolume", std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(m.get("SFXVolume"), 0.0f);
    EXPECT_EQ(Debug::recent().size(), 3u);
    // Beyond the mixer's range means its end.
    m.set("SFXVolume", -500.0f);
    EXPECT_EQ(m.get("SFXVolume"), -80.0f);
}

TEST(RecordingAudioOut, RecordsRequestsInOrderUntilTaken) {
    RecordingAudioOut out;
    out.play("Sound_0_MenuClick", "MenuClick", false, 0.7f, 1.02f);
    out.playKitSound("Pop");
    out.play("Sound_0_MenuClick", "MenuClick", false, 0.66f, 0.98f);
    EXPECT_EQ(out.takeRequested(), (std::vector<std::string>{"MenuClick", "Pop", "MenuClick"}));
    EXPECT_TRUE(out.takeRequested().empty());
    auto last = out.lastPlay("Sound_0_MenuClick");
    ASSERT_TRUE(last);
    EXPECT_FLOAT_EQ(last->volume, 0.66f);
    EXPECT_FLOAT_EQ(last->pitch, 0.98f);
    EXPECT_FALSE(out.lastPlay("Sound_1_Other"));
}

TEST(RecordingAudioOut, LoopsPlayUntilStoppedAndLevelsAndGroupsStick) {
    RecordingAudioOut out;
    out.play("music", "BGMenus", true, 0.7f, 1.0f);
    out.play("click", "MenuClick", false, 0.7f, 1.0f);
    EXPECT_TRUE(out.isPlaying("music"));
    EXPECT_FALSE(out.isPlaying("click"));
    out.stop("music");
    out.stop("never-played");
    EXPECT_FALSE(out.isPlaying("music"));

    EXPECT_EQ(out.group("music"), MixerGroup::SFX);
    out.setGroup("music", MixerGroup::Music);
    EXPECT_EQ(out.group("music"), MixerGroup::Music);

    EXPECT_EQ(out.level("MusicVolume"), 0.0f);
    EXPECT_TRUE(out.setLevel("MusicVolume", -70.0f));
    EXPECT_EQ(out.level("MusicVolume"), -70.0f);
    EXPECT_FALSE(out.setLevel("Loudness", 0.0f));
    EXPECT_FALSE(out.level("Loudness"));

    EXPECT_EQ(out.kitMasterVolume(), 1.0f);
    out.setKitMasterVolume(-0.5f);
    EXPECT_EQ(out.kitMasterVolume(), -0.5f);
}

}  // namespace
}  // namespace qv
