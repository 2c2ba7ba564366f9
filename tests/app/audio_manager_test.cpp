#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "frontend/headless/RecordingAudioOut.h"
#include "platform/AudioOut.h"
#include "game/sound/AudioManager.h"
#include "ui/ParticleEffect.h"
#include "ui/UiSystem.h"

namespace qv {
namespace {

struct AudioManagerTest : ::testing::Test {
    std::shared_ptr<RecordingAudioOut> out = std::make_shared<RecordingAudioOut>();
    void SetUp() override {
        Engine::reset();
        Prefs::deleteAll();
        AudioOut::setInstance(out);
        Debug::clear();
    }
    void TearDown() override {
        Engine::reset();
        AudioOut::setInstance(nullptr);
    }
    static SoundRecipe recipe(const std::string& name, MixerGroup g, bool loop = false) {
        SoundRecipe r;
        r.name = name;
        r.group = g;
        r.loop = loop;
        return r;
    }
    float music() const { return out->level("MusicVolume").value(); }
};

TEST_F(AudioManagerTest, EveryNameTheGameAsksForIsInTheSoundList) {
    AudioManager* am = AudioManager::get();
    for (const char* n : {"MenuClick", "BGMenus", "BGNormal", "BGPuzzle", "Victory", "Success", "Failed", "SuperMode",
                          "TimeRunning", "Correct", "AnswerBool", "AnswerMisplaced", "AnswerNot", "NumberClick",
                          "InvalidLink", "CheckLocked", "Disabled", "CheckUnlocked", "Versus", "Reveal", "Scout", "Link",
                          "Freeze", "Disabled.wav", "SnowStorm", "Bonus", "FireWork"})
        EXPECT_TRUE(am->find(n)) << n;
}

TEST_F(AudioManagerTest, SoundsGetNumberedChildrenRoutedThroughTheirGroup) {
    AudioManager* am = AudioManager::createWith({recipe("Click", MixerGroup::UI), recipe("Boom", MixerGroup::SFX),
                                                 recipe("Tap", MixerGroup::UI), recipe("Theme", MixerGroup::Music, true)});
    ASSERT_EQ(am->UISounds.size(), 2u);
    ASSERT_EQ(am->EffectSounds.size(), 1u);
    ASSERT_EQ(am->Music.size(), 1u);
    // Numbered within each list.
    for (const char* child : {"Sound_0_Click", "Sound_1_Tap", "Sound_0_Boom", "Sound_0_Theme"})
        EXPECT_TRUE(am->gameObject()->findChild(child)) << child;
    AudioManager::PlaySound("Theme");
    AudioManager::PlaySound("Tap");
    AudioManager::PlaySound("Boom");
    EXPECT_EQ(out->group("Sound_0_Theme"), MixerGroup::Music);
    EXPECT_EQ(out->group("Sound_1_Tap"), MixerGroup::UI);
    EXPECT_EQ(out->group("Sound_0_Boom"), MixerGroup::SFX);
    EXPECT_TRUE(out->lastPlay("Sound_0_Theme")->loop);

    // A new output (device change) still gets the routing.
    auto fresh = std::make_shared<RecordingAudioOut>();
    AudioOut::setInstance(fresh);
    AudioManager::PlaySound("Theme");
    EXPECT_EQ(fresh->group("Sound_0_Theme"), MixerGroup::Music);
}

TEST_F(AudioManagerTest, AskingAgainRestartsTheSameSourceAndStopEndsIt) {
    AudioManager* am = AudioManager::get();
    const std::string src = am->find("BGNormal")->source;
    AudioManager::PlaySound("BGNormal");
    AudioManager::PlaySound("BGNormal");
    EXPECT_EQ(out->takeRequested(), (std::vector<std::string>{"BGNormal", "BGNormal"}));
    EXPECT_TRUE(out->isPlaying(src));
    size_t sources = 0;
    for (auto& c : am->gameObject()->children()) sources += c->name.ends_with("_BGNormal");
    EXPECT_EQ(sources, 1u);
    AudioManager::StopSound("BGNormal");
    EXPECT_FALSE(out->isPlaying(src));
}

TEST_F(AudioManagerTest, UnknownNameOnlyWarns) {
    AudioManager::get();
    AudioManager::PlaySound("Kazoo");
    AudioManager::StopSound("Kazoo");
    EXPECT_TRUE(out->takeRequested().empty());
    auto lines = Debug::recent();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("AudioManager: Sound not found in list, Kazoo") != std::string::npos; }),
              2);
}

TEST_F(AudioManagerTest, EachPlayVariesVolumeAndPitchWithinHalfTheSpread) {
    SoundRecipe r = recipe("Ping", MixerGroup::SFX);
    r.volume = 0.5f;
    r.pitch = 2.0f;
    r.randomVolume = 0.2f;
    r.randomPitch = 0.1f;
    SoundRecipe flat = recipe("Flat", MixerGroup::Music, true);
    flat.randomVolume = flat.randomPitch = 0;
    AudioManager::createWith({r, flat});
    Random::seed(3);
    float vmin = 1, vmax = 0, pmin = 9, pmax = 0;
    for (int i = 0; i < 300; ++i) {
        AudioManager::PlaySound("Ping");
        auto p = out->lastPlay("Sound_0_Ping");
        vmin = std::min(vmin, p->volume), vmax = std::max(vmax, p->volume);
        pmin = std::min(pmin, p->pitch), pmax = std::max(pmax, p->pitch);
    }
    EXPECT_GE(vmin, 0.45f - 1e-5f);
    EXPECT_LE(vmax, 0.55f + 1e-5f);
    EXPECT_GE(pmin, 1.9f - 1e-5f);
    EXPECT_LE(pmax, 2.1f + 1e-5f);
    EXPECT_GT(vmax - vmin, 0.05f);  // it does vary
    EXPECT_GT(pmax - pmin, 0.1f);
    AudioManager::PlaySound("Flat");
    EXPECT_FLOAT_EQ(out->lastPlay("Sound_0_Flat")->volume, 0.7f);
}

TEST_F(AudioManagerTest, DimLowersMusicForItsSecondsOfGameTime) {
    out->setLevel("MusicVolume", -12);
    AudioManager::get();
    AudioManager::dimMusic(3);
    EXPECT_FLOAT_EQ(music(), -70);
    Engine::get().advance(2.9);
    EXPECT_FLOAT_EQ(music(), -70);
    Engine::get().advance(0.2);
    EXPECT_FLOAT_EQ(music(), -12);
}

TEST_F(AudioManagerTest, OverlappingDimsReturnToTheLevelFromBeforeTheFirst) {
    out->setLevel("MusicVolume", -6);
    AudioManager::get();
    AudioManager::dimMusic(3);
    Engine::get().advance(2);
    AudioManager::dimMusic(3);
    Engine::get().advance(1.5);  // the first has ended, the second still runs
    EXPECT_FLOAT_EQ(music(), -70);
    Engine::get().advance(1.6);
    EXPECT_FLOAT_EQ(music(), -6);

    // A setting made during a dim is where the music goes back to.
    AudioManager::dimMusic(2);
    AudioManager::musicSettingChanged(-15);
    EXPECT_FLOAT_EQ(music(), -70);
    Engine::get().advance(2.1);
    EXPECT_FLOAT_EQ(music(), -15);
}

TEST_F(AudioManagerTest, SetMusicVolumeReturnsTheEarlierLevel) {
    out->setLevel("MusicVolume", -9);
    EXPECT_FLOAT_EQ(AudioManager::setMusicVolume(-30), -9);
    EXPECT_FLOAT_EQ(music(), -30);
}

TEST_F(AudioManagerTest, OneManagerForTheRun) {
    AudioManager* first = AudioManager::get();
    auto* other = GameObject::create("Other")->addComponent<AudioManager>();
    Ref<AudioManager> otherRef(other);
    Engine::get().frame(16667);
    EXPECT_EQ(AudioManager::instance(), first);
    EXPECT_FALSE(otherRef);
}

}  // namespace
}  // namespace qv
