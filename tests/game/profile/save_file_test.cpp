#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <unistd.h>

#include "engine/Debug.h"
#include "game/profile/SaveFile.h"
#include "game/profile/nrbf/PlayerDataWriter.h"
#include "game/profile/nrbf_test_util.h"
#include "support/TempDir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class SaveFileTest : public ::testing::Test {
protected:
    void SetUp() override { Debug::clear(); }

    void writeRaw(const std::vector<uint8_t>& bytes) {
        std::ofstream out(SaveFile::pathIn(dir_.string()), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    bool logged(const std::string& part) {
        auto lines = Debug::recent();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    qvtest::TempDir folder_{"savefile"};
    fs::path dir_ = folder_.path();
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

TEST_F(SaveFileTest, ARecordFollowedByATailLongerThanTheReadLimitIsRead) {
    PlayerData d = bigRecord();
    auto bytes = encodePlayerData(d);
    bytes.resize(bytes.size() + SaveFile::kMaxBytes + 4096, 0x5a);
    writeRaw(bytes);
    SaveFile::Problem problem = SaveFile::Problem::Missing;
    EXPECT_EQ(SaveFile::read(SaveFile::pathIn(dir_.string()), &problem), d);
    EXPECT_EQ(problem, SaveFile::Problem::None);
}

TEST_F(SaveFileTest, MissingOrUnreadableFilesGiveNothingALogLineAndTheirReason) {
    const std::string path = SaveFile::pathIn(dir_.string());
    auto truncated = encodePlayerData(bigRecord());
    truncated.resize(truncated.size() / 2);
    struct Case {
        const char* what;
        std::function<void()> make;
        SaveFile::Problem problem;
        const char* line;
    };
    const Case cases[] = {
        {"no file", [&] {}, SaveFile::Problem::Missing, "No save file"},
        {"half a record", [&] { writeRaw(truncated); }, SaveFile::Problem::Damaged, "no readable record"},
        {"empty", [&] { writeRaw({}); }, SaveFile::Problem::Damaged, "no readable record"},
        {"over the limit, no record", [&] { writeRaw(std::vector<uint8_t>(SaveFile::kMaxBytes + 1, 0)); },
         SaveFile::Problem::Damaged, "no readable record"},
        {"a folder where the file should be", [&] { fs::create_directory(path); }, SaveFile::Problem::Unreadable,
         "could not be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path);
        c.make();
        Debug::clear();
        SaveFile::Problem problem = SaveFile::Problem::None;
        EXPECT_FALSE(SaveFile::read(path, &problem));
        EXPECT_EQ(problem, c.problem);
        EXPECT_TRUE(logged(c.line));
    }
}

TEST_F(SaveFileTest, ADamagedFileIsSetAsideAndOnlyTheNewestThreeCopiesStay) {
    const std::string path = SaveFile::pathIn(dir_.string());
    // Copies from earlier starts; the oldest is the one to go.
    for (const char* old : {"2020-01-01-000000", "2020-01-02-000000", "2020-01-03-000000"})
        std::ofstream(path + SaveFile::kDamagedMark + old) << old;
    writeRaw({1, 2, 3});
    const std::string kept = SaveFile::keepDamaged(path);
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(logged("Damaged save file kept as " + kept));
    const std::string name = fs::path(kept).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(QorvexData\.dat\.damaged-\d{4}-\d{2}-\d{2}-\d{6})"))) << name;
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(fs::file_size(kept), 3u);
    EXPECT_EQ(SaveFile::damagedCopies(path), (std::vector<std::string>{path + SaveFile::kDamagedMark + "2020-01-02-000000",
                                                                        path + SaveFile::kDamagedMark + "2020-01-03-000000", kept}));

    // A second one within the same second gets a name of its own; still three in all.
    writeRaw({4, 5});
    const std::string second = SaveFile::keepDamaged(path);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, kept);
    auto copies = SaveFile::damagedCopies(path);
    ASSERT_EQ(copies.size(), SaveFile::kDamagedKept);
    EXPECT_EQ(copies[1], kept);
    EXPECT_EQ(copies[2], second);

    // Nothing to move: nothing kept, nothing removed.
    EXPECT_TRUE(SaveFile::keepDamaged(path).empty());
    EXPECT_EQ(SaveFile::damagedCopies(path).size(), SaveFile::kDamagedKept);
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
