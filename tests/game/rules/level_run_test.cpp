// The rules core's level run on its own: no engine objects, no screen, no profile; inputs in, the
// counts, the events and the result out.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/Random.h"
#include "game/rules/LevelRun.h"
#include "services/GuessCheck.h"

namespace qv {
namespace {

using K = RunEvent::Kind;

std::vector<K> kinds(LevelRun& run) {
    std::vector<K> out;
    for (const RunEvent& e : run.takeEvents()) out.push_back(e.kind);
    return out;
}

std::shared_ptr<Level> level(LevelType type, int len, int time, int steps, std::vector<int> secret) {
    auto l = std::make_shared<Level>("LEVEL1", len, LevelMode::Basic, type, time, steps, Difficulty::Easy, 0);
    l->setSecretNumber(std::move(secret));
    return l;
}

LevelRun started(std::shared_ptr<Level> l, DuelStatus duel = {}) {
    LevelRun run;
    run.setLevel(std::move(l), nullptr);
    run.setDuel(duel);
    run.begin();
    run.setClock(run.level()->targetTime > 0 ? run.level()->targetTime : -1);
    run.setTriesLeft(run.level()->targetSteps > 0 ? run.level()->targetSteps : -1);
    run.openPlay(0);
    return run;
}

TEST(LevelRun, ADuelGuessIsMarkedCountedAndHandsTheTurnOverOnceShown) {
    LevelRun run = started(level(LevelType::Duel, 4, 0, 0, {1, 1, 2, 3}));
    const auto g = run.guess(std::vector<int>{1, 1, 1, 1});
    ASSERT_TRUE(g);
    EXPECT_EQ(g->text, "1111");
    EXPECT_EQ(g->correct, 2);
    EXPECT_EQ(g->misplaced, 0);
    EXPECT_FALSE(g->lastTry);
    EXPECT_EQ(run.state().tries, 1);
    EXPECT_EQ(run.state().playerTurn, -1) << "nobody moves while the guess is shown";
    EXPECT_TRUE(run.state().changingTurns);
    const auto progress = run.takeEvents();
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].kind, K::Progress);
    EXPECT_FLOAT_EQ(progress[0].value, 50);
    EXPECT_FALSE(progress[0].opponent);

    EXPECT_FALSE(run.guess(std::vector<int>{1, 1, 2, 3})) << "a second guess in the same turn";
    run.guessShown();
    EXPECT_EQ(kinds(run), std::vector<K>{K::OpponentTurnBanner});
    run.opponentTurnBannerEnded();
    EXPECT_EQ(run.state().playerTurn, 1);
    EXPECT_TRUE(kinds(run).empty()) << "a computer opponent is driven by its own panel";
    EXPECT_TRUE(run.startOpponentGuess());
    EXPECT_FALSE(run.startOpponentGuess()) << "one opponent guess at a time";
}

TEST(LevelRun, GuessesOutsideThePlayersTurnOrOfTheWrongLengthAreRefused) {
    LevelRun run = started(level(LevelType::TimeTrial, 3, 60, 0, {4, 5, 6}));
    EXPECT_FALSE(run.guess(std::vector<int>{4, 5})) << "too short";
    run.holdTurns();
    EXPECT_FALSE(run.guess(std::vector<int>{4, 5, 6}));
    run.givePlayerTurn();
    run.stateForTesting().alreadyFinished = true;
    EXPECT_FALSE(run.guess(std::vector<int>{4, 5, 6}));
    EXPECT_EQ(run.state().tries, 0);
}

TEST(LevelRun, ThePuzzlesLastTryIsSpentWithItsGuessAndARightOneWinsFirst) {
    struct Case {
        std::vector<int> guess;
        std::vector<K> events;
    };
    const Case table[] = {{{2, 4}, {K::Won}}, {{4, 2}, {K::TriesOffer}}};
    for (const Case& c : table) {
        LevelRun run;
        run.setLevel(level(LevelType::Steps, 2, -1, 1, {2, 4}), std::make_shared<Puzzle>());
        run.begin();
        run.setTriesLeft(1);
        const auto g = run.guess(c.guess);
        ASSERT_TRUE(g);
        EXPECT_TRUE(g->lastTry);
        EXPECT_EQ(run.state().steps, 0);
        EXPECT_FALSE(run.takesGuess());
        EXPECT_EQ(run.triesLeftAtLastGuess(), 1);
        run.step();
        EXPECT_EQ(kinds(run), c.events) << "no history line to wait for";
    }
}

TEST(LevelRun, TriesAreSpentAsGuessesGoInButRunningOutWaitsForTheirLines) {
    LevelRun run = started(level(LevelType::Steps, 3, 0, 2, {1, 2, 3}));
    ASSERT_TRUE(run.guess(std::vector<int>{4, 5, 6}));
    run.playerTurnBannerEnded();  // a quick player: the next guess before the first line shows
    ASSERT_TRUE(run.guess(std::vector<int>{7, 8, 9}));
    EXPECT_EQ(run.state().steps, 0);
    EXPECT_FALSE(run.guess(std::vector<int>{1, 2, 3})) << "no try left";
    run.step();
    EXPECT_TRUE(kinds(run).empty());
    run.guessShown();
    run.step();
    EXPECT_TRUE(kinds(run).empty()) << "one line still to show";
    run.guessShown();
    run.step();
    EXPECT_EQ(kinds(run), std::vector<K>{K::TriesOffer});
}

TEST(LevelRun, TheTutorialLevelAndWalkedThroughLevelsAreTutorialRuns) {
    LevelRun tutorial;
    tutorial.setLevel(std::make_shared<Level>("LEVEL0", 2, LevelMode::Basic, LevelType::Tutorial, 0, 0, Difficulty::Easy, 0), nullptr);
    tutorial.begin();
    EXPECT_TRUE(tutorial.state().tutorialRun);
    LevelRun daily;  // the daily challenge has the tutorial type but is no catalogue level
    daily.setLevel(std::make_shared<Level>("Daily", 4, LevelMode::Basic, LevelType::Tutorial, 0, 0, Difficulty::Easy, 0), nullptr);
    daily.begin();
    EXPECT_FALSE(daily.state().tutorialRun);
    LevelRun walked;
    walked.setLevel(level(LevelType::TimeTrial, 3, 60, 0, {1, 2, 3}), nullptr);
    walked.begin(true);
    EXPECT_TRUE(walked.state().tutorialRun);
}

struct StepCase {
    const char* name;
    LevelType type;
    int time, steps;
    bool extended;
    DuelStatus duel;
    std::array<int, 2> digits;
    std::vector<K> events;
    bool finished, waiting;
};

TEST(LevelRun, EachFrameEndsTheRunOrOffersTheExtensionAsTheCountsSay) {
    const StepCase table[] = {
        {"time up, offer", LevelType::TimeTrial, 0, -1, false, {}, {0, 0}, {K::TimeWarning, K::TimeOffer}, false, true},
        {"time up after the extension", LevelType::TimeTrial, 0, -1, true, {}, {0, 0}, {K::TimeWarning, K::TimeUp}, true, false},
        {"tries up, offer", LevelType::Steps, -1, 0, false, {}, {0, 0}, {K::TriesOffer}, false, true},
        {"tries up after the extension", LevelType::Steps, -1, 0, true, {}, {0, 0}, {K::OutOfTries}, true, false},
        {"a timed duel runs its own clock", LevelType::TimedDuel, 0, -1, false, {}, {0, 0}, {K::TimeWarning}, false, false},
        {"an online duel has no offer", LevelType::Duel, 0, -1, false, {false, true}, {0, 0}, {}, false, false},
        {"the robot's duel has no offer", LevelType::Duel, 0, -1, false, {true, false}, {0, 0}, {}, false, false},
        {"all digits win", LevelType::TimeTrial, 0, -1, false, {}, {3, 0}, {K::TimeWarning, K::Won}, true, false},
        {"the opponent found it", LevelType::Duel, 30, -1, false, {}, {1, 3}, {K::Lost}, true, false},
        {"ten seconds warn once", LevelType::TimedCheckPoints, 10, -1, false, {}, {0, 0}, {K::TimeWarning}, false, false},
        {"a time trial with time left", LevelType::TimeTrial, 11, -1, false, {}, {2, 0}, {}, false, false},
    };
    for (const StepCase& c : table) {
        SCOPED_TRACE(c.name);
        LevelRun run = started(level(c.type, 3, 60, 0, {1, 2, 3}), c.duel);
        run.setClock(c.time);
        run.setTriesLeft(c.steps);
        run.stateForTesting().alreadyExtended = c.extended;
        run.recordCorrectDigits(PlayerType::Player, c.digits[0]);
        run.recordCorrectDigits(PlayerType::Opponent, c.digits[1]);
        run.step();
        EXPECT_EQ(kinds(run), c.events);
        EXPECT_EQ(run.state().alreadyFinished, c.finished);
        EXPECT_EQ(run.state().waitingForResponse, c.waiting);
        run.step();
        EXPECT_TRUE(kinds(run).empty()) << "nothing happens twice";
    }
}

TEST(LevelRun, AnAcceptedOfferExtendsOnceAndTheNextRunOutEndsTheRun) {
    LevelRun run = started(level(LevelType::TimeTrial, 3, 60, 0, {1, 2, 3}));
    run.setClock(0);
    run.step();
    EXPECT_EQ(kinds(run), (std::vector<K>{K::TimeWarning, K::TimeOffer}));
    run.extendTimer(20);
    EXPECT_EQ(run.state().time, 20);
    EXPECT_FALSE(run.state().waitingForResponse);
    for (int i = 0; i < 20; ++i) run.tickClock();
    run.step();
    EXPECT_EQ(kinds(run), std::vector<K>{K::TimeUp});
}

TEST(LevelRun, CheckpointsAddHalfTheLevelsTimeOrEndTheRun) {
    LevelRun run = started(level(LevelType::TimedCheckPoints, 3, 80, 0, {7, 0, 9}));
    run.checkpoint(1, 0);
    const auto right = run.takeEvents();
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].kind, K::CheckpointRight);
    EXPECT_EQ(right[0].index, 1);
    EXPECT_FLOAT_EQ(right[0].value, 40);
    EXPECT_EQ(run.state().time, 120);
    run.checkpoint(5, 0);
    EXPECT_TRUE(kinds(run).empty()) << "no such position";
    run.checkpoint(2, 8);
    EXPECT_EQ(kinds(run), std::vector<K>{K::CheckpointWrong});
    EXPECT_TRUE(run.state().alreadyFinished);
    run.checkpoint(0, 1);
    EXPECT_TRUE(kinds(run).empty()) << "a finished run ends once";
}

TEST(LevelRun, APeerLeavingCancelsBeforePlayAndWinsDuringIt) {
    LevelRun waiting;
    waiting.setLevel(level(LevelType::Duel, 4, 30, 0, {1, 2, 3, 4}), nullptr);
    waiting.setDuel({false, true});
    waiting.partyLeft();
    waiting.partyLeft();
    EXPECT_EQ(kinds(waiting), std::vector<K>{K::ConnectionLost}) << "reported twice, cancelled once";

    LevelRun playing = started(level(LevelType::Duel, 4, 30, 0, {1, 2, 3, 4}), {false, true});
    playing.partyLeft();
    playing.step();
    EXPECT_EQ(kinds(playing), std::vector<K>{K::Won});

    LevelRun robot = started(level(LevelType::Duel, 4, 30, 0, {1, 2, 3, 4}), {true, false});
    robot.partyLeft();
    robot.step();
    EXPECT_TRUE(kinds(robot).empty()) << "the robot stand-in never leaves";
}

// Losing the game server mid-duel voids the match on this side: never a win, once, and no turn after it.
TEST(LevelRun, LosingTheServerMidDuelVoidsTheMatch) {
    LevelRun playing = started(level(LevelType::Duel, 4, 30, 0, {1, 2, 3, 4}), {false, true});
    playing.serviceLost();
    playing.serviceLost();
    playing.step();
    EXPECT_EQ(kinds(playing), std::vector<K>{K::MatchVoid});
    EXPECT_TRUE(playing.state().alreadyFinished);
    EXPECT_EQ(playing.state().playerTurn, -1);

    LevelRun robot = started(level(LevelType::Duel, 4, 30, 0, {1, 2, 3, 4}), {true, false});
    robot.serviceLost();
    EXPECT_TRUE(kinds(robot).empty()) << "the robot stand-in needs no server";
}

// A refereed duel ends only on the referee's verdict: full counts on either board end nothing; the verdict
// ends the run once, with its own event, and a later one (or the peer leaving after it) is ignored.
TEST(LevelRun, ARefereedDuelEndsOnlyOnTheServersVerdictAndOnce) {
    const DuelStatus refereed{false, true, true};
    LevelRun counts = started(level(LevelType::Duel, 3, 31, 0, {}), refereed);
    ASSERT_TRUE(counts.markedGuess(std::vector<int>{1, 2, 3}, 3, 0));
    counts.recordCorrectDigits(PlayerType::Opponent, 3);
    counts.step();
    EXPECT_FALSE(counts.state().alreadyFinished);
    EXPECT_EQ(kinds(counts), std::vector<K>{K::Progress});

    struct Case {
        DuelVerdict verdict;
        K shown;
    };
    for (const Case& c : {Case{DuelVerdict::Won, K::Won}, Case{DuelVerdict::Lost, K::Lost}, Case{DuelVerdict::Draw, K::Draw},
                          Case{DuelVerdict::Void, K::MatchVoid}}) {
        SCOPED_TRACE(static_cast<int>(c.verdict));
        LevelRun run = started(level(LevelType::Duel, 3, 31, 0, {}), refereed);
        run.duelDecided(c.verdict);
        run.duelDecided(DuelVerdict::Won);
        run.partyLeft();  // the peer leaving the room after the end
        run.step();
        EXPECT_EQ(kinds(run), std::vector<K>{c.shown});
        EXPECT_TRUE(run.state().alreadyFinished);
        EXPECT_EQ(run.state().playerTurn, -1);
    }

    // A peer gone without a verdict (the duel manager reports it only when the server's duel has not
    // begun) cancels the match: no win without the referee.
    LevelRun early = started(level(LevelType::Duel, 3, 31, 0, {}), refereed);
    early.partyLeft();
    early.step();
    EXPECT_EQ(kinds(early), std::vector<K>{K::ConnectionLost});
}

struct WinCase {
    float seconds;
    PriorResult prior;
    int score;
    bool highscore;
    int stars;
    bool coins;
};

TEST(LevelRun, AWinScoresByTimeAndPaysABonusOnlyTheFirstTime) {
    // Four digits, difficulty 0: 92 seconds is the target.
    const WinCase table[] = {
        {0, {false, 0}, 2500 + 400 * 92, true, 3, true},
        {10.7f, {false, 0}, 2500 + 400 * 82, true, 3, true},
        {100, {false, 0}, 7000 + 150 * -8, true, 1, true},
        {130, {false, 0}, 4300 + 30 * -38, true, 1, true},
        {200, {true, 100}, 2500, true, 1, false},
        {10, {true, 99999}, 2500 + 400 * 82, false, 3, false},
        {10, {false, std::nullopt}, 2500 + 400 * 82, false, 3, true},
    };
    for (const WinCase& c : table) {
        SCOPED_TRACE(c.seconds);
        Random::seed(3);
        LevelRun run = started(level(LevelType::TimeTrial, 4, 120, 0, {1, 2, 3, 4}));
        const RunResult r = run.win(c.seconds, c.prior);
        EXPECT_EQ(r.score, c.score);
        EXPECT_EQ(r.highscore, c.highscore);
        EXPECT_EQ(r.stars, c.stars);
        EXPECT_EQ(r.coins > 0, c.coins);
        EXPECT_EQ(run.state().score, r.score);
        EXPECT_EQ(run.state().bonus, r.coins);
    }
    LevelRun duel = started(level(LevelType::Duel, 4, 30, 0, {1, 2, 3, 4}), {true, false});
    EXPECT_EQ(duel.winDuel().coins, LevelRun::kDuelWinCoins);
    EXPECT_EQ(duel.state().bonus, LevelRun::kDuelWinCoins);
}

TEST(LevelRun, TheServerMarksAGuessWithTheSameRules) {
    EXPECT_EQ(GuessCheck::counts("1111", "1123"), (std::array<int, 2>{2, 0}));
    EXPECT_EQ(GuessCheck::counts("0111", "1120"), (std::array<int, 2>{1, 2}));
    EXPECT_FALSE(GuessCheck::counts("12", "123"));
    EXPECT_FALSE(GuessCheck::counts("1a3", "123"));
}

}  // namespace
}  // namespace qv
