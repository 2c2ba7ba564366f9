/*
 * Checks that PlayerData survives encoding and decoding, that the encoded bytes equal hand-written
 * fixtures, and that the decoder tells a valid record from a stream that is merely well formed.
 * Most checks go through encodePlayerData() and decodePlayerData(). Where the stored layout
 * matters, the generic Reader looks at the same bytes. Altered records are made by patching the
 * known fixture, so that file, knownRecord() and the patch patterns must change together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "engine/Debug.h"
#include "game/profile/nrbf/PlayerDataReader.h"
#include "game/profile/nrbf/PlayerDataWriter.h"
#include "game/profile/nrbf/Reader.h"
#include "game/profile/nrbf_test_util.h"

namespace qv {
namespace {

const std::filesystem::path kData = std::filesystem::path(QORVEX_TEST_DATA) / "nrbf";

// These values are spelled out in player_data_known.hex, so a change here needs the same change
// there.
PlayerData knownRecord() {
    return PlayerData("qv", 5003, false, std::vector<bool>{true, false, false, true}, 250,
                      std::vector<int32_t>{1, 2, 3, 4, 5}, std::vector<int64_t>{1, 5000}, std::vector<int64_t>{3},
                      42, 3, 9);
}

// This form of mismatch stops at the shorter input. For {1, 2} against {1, 2, 3} it reports sizes
// 2/3 and a first difference at 2.
std::string hexDiff(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    auto m = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    return "sizes " + std::to_string(got.size()) + "/" + std::to_string(want.size()) + ", first difference at " +
           std::to_string(m.first - got.begin());
}

TEST(PlayerDataCodec, WritesTheRecordByteForByte) {
    struct Case {
        const char* fixture;
        PlayerData data;
    };
    for (const auto& c : {Case{"player_data_known.hex", knownRecord()}, Case{"player_data_default.hex", PlayerData{}}}) {
        SCOPED_TRACE(c.fixture);
        auto want = test::readHexFixture(kData / c.fixture);
        auto got = encodePlayerData(c.data);
        EXPECT_EQ(got, want) << hexDiff(got, want);
        // Decodes the fixture and not the writer's output, so matching mistakes in writer and
        // reader cannot hide each other.
        EXPECT_EQ(decodePlayerData(want), c.data);
    }
}

TEST(PlayerDataCodec, RoundTripsEveryShapeOfRecord) {
    PlayerData absent;
    absent.name.reset();
    absent.modesFirst.reset();
    absent.abilities.reset();
    absent.completedLevels.reset();
    absent.completedPuzzles.reset();

    PlayerData extremes = knownRecord();
    extremes.seed = std::numeric_limits<int64_t>::min();
    extremes.score = std::numeric_limits<int64_t>::max();
    extremes.coins = std::numeric_limits<int32_t>::min();
    extremes.medals = std::numeric_limits<int32_t>::max();
    extremes.onlineGames = -1;
    // An empty list must come back as empty, not as absent, which the record above covers.
    extremes.abilities = std::vector<int32_t>{};
    extremes.completedLevels = std::vector<int64_t>{-1, std::numeric_limits<int64_t>::min(), 0};

    PlayerData longName = knownRecord();  // past 127 bytes the length takes two bytes
    // The length counts UTF-8 bytes: 150 + 2 + 3 = 155, stored as 0x9B 0x01.
    longName.name = std::string(150, 'a') + "\xC3\xA9\xE2\x82\xAC";
    longName.completedLevels = std::vector<int64_t>(91, 3000);  // the whole campaign
    longName.completedPuzzles = std::vector<int64_t>{};

    PlayerData onlyPuzzles;
    // One list is absent while the other has items, so the two have to be handled independently.
    onlyPuzzles.completedLevels.reset();
    onlyPuzzles.completedPuzzles = std::vector<int64_t>{7, 8, 9, 10, 11};
    onlyPuzzles.name = "";

    for (const auto& d : {PlayerData{}, knownRecord(), absent, extremes, longName, onlyPuzzles}) {
        auto bytes = encodePlayerData(d);
        auto back = decodePlayerData(bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, d);
    }
}

// Capacity starts at 4 and doubles when full, so 5 items need 8 slots, 17 need 32 and 91 need 128.
// The array's length gives the capacity, while _size gives the number of items in use.
TEST(PlayerDataCodec, ListsCarryTheCapacityOfAnAppendedList) {
    struct Case {
        size_t size;
        size_t capacity;
    };
    for (auto c : {Case{1, 4}, Case{4, 4}, Case{5, 8}, Case{17, 32}, Case{91, 128}}) {
        PlayerData d;
        d.completedLevels = std::vector<int64_t>(c.size, 2);
        auto stream = nrbf::Reader::decode(encodePlayerData(d));
        ASSERT_TRUE(stream);
        const nrbf::Object* list = stream->resolve(*stream->root()->member("completedLevels"));
        ASSERT_TRUE(list && list->isClass());
        EXPECT_EQ(list->member("_size")->asInt64(), static_cast<int64_t>(c.size));
        const nrbf::Object* items = stream->resolve(*list->member("_items"));
        ASSERT_TRUE(items);
        EXPECT_EQ(items->lengths, std::vector<int32_t>{static_cast<int32_t>(c.capacity)});
    }
}

TEST(PlayerDataCodec, OlderRecordsLoadWithDefaultsForMissingMembers) {
    // Empties the log first, so the line looked for below must come from this decode.
    Debug::clear();
    auto d = decodePlayerData(test::readHexFixture(kData / "player_data_old.hex"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->seed, 5);
    EXPECT_EQ(d->name, "x@y.");
    EXPECT_EQ(d->coins, 60);
    // Four stored entries stay four, although a default record has five.
    EXPECT_EQ(d->abilities, (std::vector<int32_t>{0, 1, 2, 3}));  // widening is the profile's business
    EXPECT_EQ(d->completedLevels, std::vector<int64_t>{300});
    // The missing member becomes the default empty list, not an absent one.
    EXPECT_EQ(d->completedPuzzles, std::vector<int64_t>{});
    auto lines = Debug::recent();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("completedPuzzles") != std::string::npos; }));
}

TEST(PlayerDataCodec, RejectsWrongTypesAndForeignRoots) {
    using B = std::vector<uint8_t>;
    const auto known = test::readHexFixture(kData / "player_data_known.hex");
    // Primitive type codes from the class record, in member order: seed, medals, onlineGames,
    // score, firstTime, modesFirst, coins, abilities. The name, being a string, has no code here.
    // The first two cases change the fifth and the sixth byte.
    const B infos = {0x09, 0x08, 0x08, 0x09, 0x01, 0x01, 0x08, 0x08};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Patches replace whole records or fields to keep the stream decodable. The inline string
    // "qv", for example, gives way to a reference to id 4, the modesFirst array. The list cases
    // change only the size next to the reference to id 8, from 2 to 5 or to -1.
    const std::vector<Case> cases = {
        {"firstTime declared Byte", test::patched(known, infos, {0x09, 0x08, 0x08, 0x09, 0x02, 0x01, 0x08, 0x08})},
        {"modesFirst declared Byte[]", test::patched(known, infos, {0x09, 0x08, 0x08, 0x09, 0x01, 0x02, 0x08, 0x08})},
        {"modesFirst array of Byte",
         test::patched(known, {0x0F, 0x04, 0, 0, 0, 0x04, 0, 0, 0, 0x01}, {0x0F, 0x04, 0, 0, 0, 0x04, 0, 0, 0, 0x02})},
        {"name refers to an array",
         test::patched(known, {0x06, 0x03, 0, 0, 0, 0x02, 'q', 'v'}, {0x09, 0x04, 0, 0, 0})},
        {"list size past its items",
         test::patched(known, {0x09, 0x08, 0, 0, 0, 0x02, 0, 0, 0}, {0x09, 0x08, 0, 0, 0, 0x05, 0, 0, 0})},
        {"negative list size",
         test::patched(known, {0x09, 0x08, 0, 0, 0, 0x02, 0, 0, 0}, {0x09, 0x08, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"another class at the root", test::patched(known, {'P', 'l', 'a', 'y', 'e', 'r', '+'}, {'P', 'l', 'a', 'y', 'e', 'r', '-'})},
        {"not a record at all", test::readBytes(std::filesystem::path(QORVEX_SHARED_SAMPLES) / "touki_ListInt32.nrbf")},
    };
    for (const auto& c : cases) {
        // Without this check, a patch that broke the stream itself would also be refused, and the
        // case would prove nothing about the record checks.
        ASSERT_TRUE(nrbf::Reader::decode(c.bytes)) << c.what;  // well-formed, just not a valid record
        EXPECT_FALSE(decodePlayerData(c.bytes)) << c.what;
    }
}

TEST(PlayerDataCodec, IgnoresBytesAfterTheRecord) {
    auto bytes = encodePlayerData(knownRecord());
    // Must encode to more bytes than the known record, because its tail is copied from that offset
    // on. The long name and lists see to that.
    auto longer = encodePlayerData(PlayerData("someone else", 1, true, std::vector<bool>(4, true), 9,
                                              std::vector<int32_t>(5, 9), std::vector<int64_t>(40, 9),
                                              std::vector<int64_t>(20, 9), 99, 9, 9));
    // What an in-place overwrite of a longer file leaves behind.
    bytes.insert(bytes.end(), longer.begin() + static_cast<long>(bytes.size()), longer.end());
    EXPECT_EQ(decodePlayerData(bytes), knownRecord());
}

}  // namespace
}  // namespace qv
