#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <unistd.h>

#include "engine/Debug.h"
#include "game/profile/SaveFile.h"
#include "game/profile/nrbf/PlayerDataWriter.h"
#include "game/profile/nrbf_test_util.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class SaveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("qorvex-savefile-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        Debug::clear();
    }
    void TearDown() override { fs::remove_all(dir_); }

    void writeRaw(const std::vector<uint8_t>& bytes) {
        std::ofstream out(SaveFile::pathIn(dir_.string()), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    bool logged(const std::string& part) {
        auto lines = Debug::recent();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    fs::path dir_;
};

PlayerData bigRecord() {
    PlayerData d;
    d.name = "player@example.org";
    d.completedLevels = std::vector<int64_t>(91, 4000);
    d.completedPuzzles = std::vector<int64_t>(30, 2500);
    d.seed = 12;
    return d;
}

TEST_F(SaveFileTest, FileLivesInTheDataFolder) {
    EXPECT_EQ(SaveFile::pathIn("/data/qorvex"), "/data/qorvex/QorvexData.dat");
}

TEST_F(SaveFileTest, ReplacesALongerSaveWholeAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(SaveFile::saveIn(dir_.string(), bigRecord()));
    PlayerData small;
    small.seed = 13;
    ASSERT_TRUE(SaveFile::saveIn(dir_.string(), small));

    EXPECT_EQ(SaveFile::loadFrom(dir_.string()), small);
    auto path = SaveFile::pathIn(dir_.string());
    EXPECT_EQ(fs::file_size(path), encodePlayerData(small).size());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);
}

TEST_F(SaveFileTest, CreatesAMissingDataFolder) {
    auto nested = (dir_ / "a" / "b").string();
    ASSERT_TRUE(SaveFile::saveIn(nested, bigRecord()));
    EXPECT_EQ(SaveFile::loadFrom(nested), bigRecord());
}

TEST_F(SaveFileTest, ReadsAFileOverwrittenInPlaceByAnOlderBuild) {
    // Older builds wrote over the old file without truncating it.
    auto longer = encodePlayerData(bigRecord());
    PlayerData newer;
    newer.seed = 40;
    auto bytes = encodePlayerData(newer);
    ASSERT_LT(bytes.size(), longer.size());
    bytes.insert(bytes.end(), longer.begin() + static_cast<long>(bytes.size()), longer.end());
    writeRaw(bytes);
    EXPECT_EQ(SaveFile::loadFrom(dir_.string()), newer);
}

TEST_F(SaveFileTest, MissingOrUnreadableFilesGiveNothingAndALogLine) {
    EXPECT_FALSE(SaveFile::loadFrom(dir_.string()));
    EXPECT_TRUE(logged("No save file"));

    Debug::clear();
    auto bytes = encodePlayerData(bigRecord());
    bytes.resize(bytes.size() / 2);
    writeRaw(bytes);
    EXPECT_FALSE(SaveFile::loadFrom(dir_.string()));
    EXPECT_TRUE(logged("no readable record"));

    Debug::clear();
    writeRaw(std::vector<uint8_t>(SaveFile::kMaxBytes + 1, 0));
    EXPECT_FALSE(SaveFile::loadFrom(dir_.string()));
    EXPECT_TRUE(logged("could not be read"));

    fs::remove(SaveFile::pathIn(dir_.string()));
    fs::create_directory(SaveFile::pathIn(dir_.string()));  // a folder where the file should be
    EXPECT_FALSE(SaveFile::loadFrom(dir_.string()));
}

TEST_F(SaveFileTest, AFailedWriteKeepsThePreviousSave) {
    ASSERT_TRUE(SaveFile::saveIn(dir_.string(), bigRecord()));
    // Make the folder unwritable; root ignores permissions, so block the temporary name instead.
    auto tmp = SaveFile::pathIn(dir_.string()) + ".tmp";
    fs::create_directory(tmp);
    fs::create_directory(tmp + "/x");
    PlayerData other;
    EXPECT_FALSE(SaveFile::saveIn(dir_.string(), other));
    EXPECT_TRUE(logged("Save file not written"));
    EXPECT_EQ(SaveFile::loadFrom(dir_.string()), bigRecord());
}

}  // namespace
}  // namespace qv
