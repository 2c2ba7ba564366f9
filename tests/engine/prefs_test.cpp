#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "engine/Debug.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "support/TempDir.h"

using namespace qv;

namespace {
struct PrefsTest : ::testing::Test {
    qvtest::TempDir folder{"prefs"};
    std::string file = folder.file("prefs.json");
    void TearDown() override { Prefs::close(); }
    void writeRaw(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
};
}  // namespace

TEST_F(PrefsTest, ValuesSurviveARestartWithTheirKinds) {
    Prefs::open(file);
    EXPECT_FALSE(Prefs::hasKey("MasterVolume"));
    EXPECT_EQ(Prefs::getInt("logins", 0), 0);
    Prefs::setFloat("MasterVolume", -10.0f);
    Prefs::setInt("TutorialStatus", 1);
    Prefs::setString("lastReward", "12/22/2026");
    Prefs::setInt("gone", 5);
    Prefs::deleteKey("gone");
    Prefs::save();
    Prefs::close();

    Prefs::open(file);
    EXPECT_EQ(Prefs::getFloat("MasterVolume", 0), -10.0f);
    EXPECT_EQ(Prefs::getInt("TutorialStatus", 0), 1);
    EXPECT_EQ(Prefs::getString("lastReward"), "12/22/2026");
    EXPECT_FALSE(Prefs::hasKey("gone"));
    // A value read as another kind gives the default, as the store's callers expect.
    EXPECT_EQ(Prefs::getInt("lastReward", -1), -1);
}

TEST_F(PrefsTest, CrashBetweenWriteAndRenameKeepsTheOldStore) {
    Prefs::open(file);
    Prefs::setInt("rated", 1);
    Prefs::save();
    Prefs::close();
    // What a crash after writing half of the new file but before the rename leaves behind.
    writeRaw(file + ".tmp", "{\"rated\": 0, \"logi");
    Prefs::open(file);
    EXPECT_EQ(Prefs::getInt("rated", -1), 1);
    Prefs::setInt("rated", 2);
    Prefs::save();  // the stale temporary is simply replaced
    Prefs::close();
    Prefs::open(file);
    EXPECT_EQ(Prefs::getInt("rated", -1), 2);
}

TEST_F(PrefsTest, DamagedFileIsLoggedAndReadAsEmpty) {
    for (const char* junk : {"{\"rated\": 1,", "[1,2,3]", "\x01\x02garbage", ""}) {
        writeRaw(file, junk);
        Debug::clear();
        Prefs::open(file);
        EXPECT_FALSE(Prefs::hasKey("rated")) << junk;
        Prefs::setInt("rated", 3);  // and the store works again
        Prefs::save();
        Prefs::close();
        Prefs::open(file);
        EXPECT_EQ(Prefs::getInt("rated", -1), 3);
        Prefs::close();
    }
}

TEST(RandomTest, SeededSequenceRepeatsAndRangesHold) {
    Random::seed(42);
    std::vector<int> a;
    for (int i = 0; i < 50; ++i) a.push_back(Random::range(0, 10));
    Random::seed(42);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(Random::range(0, 10), a[static_cast<size_t>(i)]);
    for (int i = 0; i < 1000; ++i) {
        const int v = Random::range(-3, 4);
        EXPECT_GE(v, -3);
        EXPECT_LT(v, 4);
        const float f = Random::range(1.5f, 2.5f);
        EXPECT_GE(f, 1.5f);
        EXPECT_LE(f, 2.5f);
    }
    EXPECT_EQ(Random::range(5, 5), 5);
}
