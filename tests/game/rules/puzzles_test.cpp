#include <gtest/gtest.h>

#include "engine/Application.h"
#include "game/rules/PuzzleList.h"

namespace qv {
namespace {

TEST(Puzzles, ContentFileLoadsAndEveryClueAgreesWithItsNumber) {
    ASSERT_TRUE(PuzzleList::loadContent());
    ASSERT_GE(PuzzleList::count(), 1u);
    for (size_t k = 1; k <= PuzzleList::count(); ++k) {
        auto p = PuzzleList::getPuzzleNumber(static_cast<int>(k));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->puzzleName, "Puzzle " + std::to_string(k));
    }
    EXPECT_FALSE(PuzzleList::getPuzzleNumber(0));
    EXPECT_FALSE(PuzzleList::getPuzzleNumber(static_cast<int>(PuzzleList::count()) + 1));
    PuzzleList::clear();
}

TEST(Puzzles, ValidationFindsContradictingCluesAndNamesOutOfOrder) {
    std::vector<Puzzle> list{
        {"Puzzle 1", {2, 7}, 3, 2, {}, {}, {{"12", 1, 0}}, {{0, 1, -5}}, 0},  // 12 vs 27 is 0/1
        {"Puzzle 3", {2, 7}, 3, 2, {}, {}, {{"17", 1, 0}}, {{0, 1, 4}}, 0},   // name; link is -5
    };
    auto problems = PuzzleList::validate(list);
    EXPECT_EQ(problems.size(), 3u);
    list[0].feedbacks[0] = {"12", 0, 1};
    list[1].puzzleName = "Puzzle 2";
    list[1].links[0].difference = -5;
    EXPECT_TRUE(PuzzleList::validate(list).empty());
}

TEST(Puzzles, MalformedEntriesRefuseTheList) {
    const char* good =
        R"({"puzzles":[{"puzzleName":"Puzzle 1","hiddenNumber":[1,2],"tries":2,"length":2,"difficulty":0,)"
        R"("feedbacks":[{"guess":"21","correct":0,"misplaced":2}],"links":[{"index1":0,"index2":1,"difference":-1}]}]})";
    std::string error;
    auto ok = PuzzleList::fromJson(good, error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ((*ok)[0].feedbacks[0], (FeedbackLine{"21", 0, 2}));
    EXPECT_EQ((*ok)[0].links[0], (Link{0, 1, -1}));

    const char* bad[] = {
        "", "[]", R"({"puzzles":{}})",
        R"({"puzzles":[{"puzzleName":"Puzzle 1","hiddenNumber":[1,2,3],"tries":2,"length":2,"difficulty":0}]})",
        R"({"puzzles":[{"puzzleName":"Puzzle 1","hiddenNumber":[1,12],"tries":2,"length":2,"difficulty":0}]})",
        R"({"puzzles":[{"puzzleName":"Puzzle 1","hiddenNumber":[1,2],"tries":0,"length":2,"difficulty":0}]})",
        R"({"puzzles":[{"puzzleName":"Puzzle 1","hiddenNumber":[1,2],"tries":2,"length":2,"difficulty":"0"}]})",
        R"({"puzzles":[{"puzzleName":"Puzzle 1","hiddenNumber":[1,2],"tries":2,"length":2,"difficulty":0,"feedbacks":[{"guess":"2x","correct":0,"misplaced":2}]}]})",
        R"({"puzzles":[{"puzzleName":"Puzzle 1","hiddenNumber":[1,2],"tries":2,"length":2,"difficulty":0,"links":[{"index1":0,"index2":2,"difference":1}]}]})",
        R"({"puzzles":[{"puzzleName":"Puzzle 1","hiddenNumber":[1,2],"tries":2,"length":2,"difficulty":0,"scoutedIndexes":[5]}]})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(PuzzleList::fromJson(text, error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace qv
