#include <gtest/gtest.h>

#include <SDL2/SDL_mixer.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "engine/Debug.h"
#include "frontend/sdl/SdlAudioOut.h"
#include "support/TempDir.h"

namespace qv {
namespace {

// What the mixer hands to the device, watched from SDL's audio thread.
struct Capture {
    std::mutex m;
    std::condition_variable cv;
    long callbacks = 0;
    int peak = 0;

    static void postMix(void* self, Uint8* stream, int len) {
        auto* c = static_cast<Capture*>(self);
        const auto* s = reinterpret_cast<const int16_t*>(stream);
        int peak = 0;
        for (int i = 0; i < len / 2; ++i) peak = std::max(peak, std::abs(static_cast<int>(s[i])));
        std::lock_guard lock(c->m);
        c->peak = std::max(c->peak, peak);
        ++c->callbacks;
        c->cv.notify_all();
    }
    // Forgets the peak, lets `buffers` mixer buffers go by and returns the loudest sample in them.
    // The disk driver runs without real-time pacing, so this waits on the audio thread, not on a clock.
    int peakOver(long buffers) {
        std::unique_lock lock(m);
        peak = 0;
        long until = callbacks + buffers;
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return callbacks >= until; });
        EXPECT_GE(callbacks, until) << "the mixer stopped";
        return peak;
    }
};

class SdlAudio : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
    }
    void TearDown() override {
        if (out_) Mix_SetPostMix(nullptr, nullptr);
        out_.reset();
        for (const char* v : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"}) unsetenv(v);
    }
    SdlAudioOut& open() {
        out_ = SdlAudioOut::open(QORVEX_SOURCE_CONTENT_DIR);
        EXPECT_TRUE(out_->hasDevice());
        Mix_SetPostMix(&Capture::postMix, &capture_);
        return *out_;
    }

    qvtest::TempDir dir_{"audio"};
    std::string file_ = dir_.file("out.raw");
    std::unique_ptr<SdlAudioOut> out_;
    Capture capture_;
};

TEST_F(SdlAudio, RequestedSoundIsHeardUntilItEnds) {
    SdlAudioOut& out = open();
    EXPECT_EQ(capture_.peakOver(3), 0);
    out.play("Sound_4_Victory", "Victory", false, 0.7f, 1.05f);
    EXPECT_TRUE(out.isPlaying("Sound_4_Victory"));
    EXPECT_GT(capture_.peakOver(20), 1000);
    capture_.peakOver(100);  // well past the end of its 1.6 s
    EXPECT_FALSE(out.isPlaying("Sound_4_Victory"));
    EXPECT_EQ(capture_.peakOver(3), 0);
}

TEST_F(SdlAudio, LevelsAtMinus80SilenceTheirGroups) {
    struct Case {
        const char* level;
        MixerGroup group;
        bool heard;
    } cases[] = {
        {"MasterVolume", MixerGroup::SFX, false}, {"MasterVolume", MixerGroup::Music, false},
        {"MasterVolume", MixerGroup::Master, false}, {"SFXVolume", MixerGroup::SFX, false},
        {"SFXVolume", MixerGroup::Music, true}, {"MusicVolume", MixerGroup::Music, false},
        {"UIVolume", MixerGroup::UI, false}, {"UIVolume", MixerGroup::SFX, true},
    };
    SdlAudioOut& out = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        out.setGroup("music", c.group);
        out.setLevel(c.level, -80.0f);
        out.play("music", "BGNormal", true, 0.7f, 1.0f);
        EXPECT_EQ(capture_.peakOver(10) > 0, c.heard);
        // Raising the level again brings back the loop that kept running.
        out.setLevel(c.level, 0.0f);
        EXPECT_GT(capture_.peakOver(10), 0);
        out.stop("music");
    }
}

TEST_F(SdlAudio, EachSourceIsOneChannel) {
    SdlAudioOut& out = open();
    out.play("a", "BGMenus", true, 0.7f, 1.0f);
    out.play("b", "BGPuzzle", true, 0.7f, 0.9f);
    out.play("a", "BGNormal", true, 0.7f, 1.1f);  // restarts a, leaves b alone
    EXPECT_TRUE(out.isPlaying("a"));
    EXPECT_TRUE(out.isPlaying("b"));
    out.stop("a");
    EXPECT_FALSE(out.isPlaying("a"));
    EXPECT_TRUE(out.isPlaying("b"));
    out.stop("b");
    EXPECT_EQ(capture_.peakOver(3), 0);
    out.play("c", "NoSuchSound", false, 0.7f, 1.0f);
    EXPECT_FALSE(out.isPlaying("c"));
}

TEST_F(SdlAudio, KitSoundsFollowTheKitVolume) {
    SdlAudioOut& out = open();
    out.setKitMasterVolume(0.0f);
    out.playKitSound("TimeRunning");
    EXPECT_EQ(capture_.peakOver(10), 0);
    out.setKitMasterVolume(1.0f);
    out.playKitSound("TimeRunning");
    EXPECT_GT(capture_.peakOver(10), 0);
}

TEST_F(SdlAudio, WithoutADeviceTheGameRunsSilently) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    Debug::clear();
    auto out = SdlAudioOut::open();
    EXPECT_FALSE(out->hasDevice());
    ASSERT_EQ(Debug::recent().size(), 1u);
    EXPECT_NE(Debug::recent()[0].find("no audio device"), std::string::npos);
    out->setGroup("m", MixerGroup::Music);
    out->play("m", "BGMenus", true, 0.7f, 1.0f);
    out->playKitSound("MenuClick");
    EXPECT_FALSE(out->isPlaying("m"));
    EXPECT_TRUE(out->setLevel("MusicVolume", -12.0f));
    EXPECT_EQ(out->level("MusicVolume"), -12.0f);
    EXPECT_EQ(out->group("m"), MixerGroup::Music);
}

TEST_F(SdlAudio, WithoutASoundCardTheSearchForOneIsQuietOnStandardError) {
    unsetenv("SDL_AUDIODRIVER");  // SDL's own order of drivers, as at a player's start
    const std::string err = dir_.file("stderr");
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    Debug::clear();
    auto out = SdlAudioOut::open();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    std::ifstream in(err);
    const std::string printed((std::istreambuf_iterator<char>(in)), {});
    if (out->hasDevice()) GTEST_SKIP() << "this machine has a sound output";
    EXPECT_EQ(printed.find("ALSA lib"), std::string::npos) << printed;
    ASSERT_EQ(Debug::recent().size(), 1u);
    EXPECT_NE(Debug::recent()[0].find("no audio device"), std::string::npos);
}

}  // namespace
}  // namespace qv
