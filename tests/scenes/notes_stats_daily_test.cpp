// The notes pad, the booking of statistics from real runs, and the daily challenge's one attempt, on the
// level screen in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "app/navigation/LevelNavigation.h"
#include "app/navigation/PreviousSceneLoader.h"
#include "engine/Application.h"
#include "game/meta/DailyChallenge.h"
#include "game/meta/DailyEvents.h"
#include "game/meta/GameRecorder.h"
#include "game/meta/StatsStore.h"
#include "game/profile/Player.h"
#include "game/play/AnswerScript.h"
#include "game/play/CodesLeft.h"
#include "game/play/Feedback.h"
#include "game/play/NotesPad.h"
#include "game/rules/GameUtils.h"
#include "support/LevelFixture.h"
#include "ui/NotificationCenter.h"
#include "ui/Text.h"
#include "support/TempDir.h"

namespace qv::test {
namespace {

struct RunFixture : LevelFixture {
    std::optional<qvtest::TempDir> folder;  // a fresh one on every SetUp: some tests set up again per case
    std::string dir;
    void SetUp() override {
        LevelFixture::SetUp();
        dir = folder.emplace("runs").path();
        oldDir = Application::persistentDataPath();
        Application::setPersistentDataPath(dir);
    }
    void TearDown() override {
        LevelFixture::TearDown();
        DailyEvents::today = nullptr;
        Application::setPersistentDataPath(oldDir);
        folder.reset();
    }
    std::string oldDir;

    static NotesPad* notes() { return GameObject::find("LevelScreen")->getComponent<NotesPad>(); }
    static size_t historyLines() {
        auto* fb = GameObject::find("HistoryPanel")->getComponentInChildren<Feedback>();
        return fb ? fb->lineCount() : 0;
    }
    // Types `digits`, checks, and lets the history sequence run.
    static void guess(const std::string& digits) {
        type(digits);
        tap("Check");
        advance(3);
    }
    static std::string secret() { return GameUtils::convertNumberListToString(levelManager().currentLevel->secretNumber); }
};

TEST_F(RunFixture, NotesPadNeverTouchesTheGuessTheRunOrItsScore) {
    useLevel(LevelType::Steps, 7, 10);
    load();
    openPlay();
    guess("0123456");
    type("987");
    const std::vector<int> before = board()->guess;
    const int cursor = board()->curIndex;
    LevelControl* c = control();
    const int tries = c->run().tries, steps = c->run().steps, score = c->run().score;
    const auto guessed = c->run().digitsGuessed;
    const size_t lines = historyLines();

    ASSERT_TRUE(tap("Notes"));
    ASSERT_TRUE(notes()->isOpen());
    // Taps cycle blank -> ✗ -> ✓ -> blank; the keyboard moves a cursor and marks under it.
    for (const char* cell : {"P0D3", "P0D3", "P6D9", "P2D5", "P2D5", "P2D5"}) ASSERT_TRUE(tap(cell)) << cell;
    UiSystem::keyDown("Down");
    UiSystem::keyDown("Right");
    UiSystem::keyDown("Space");
    frames(3);
    EXPECT_EQ(notes()->mark(0, 3), NotesPad::Mark::Sure);
    EXPECT_EQ(notes()->mark(6, 9), NotesPad::Mark::Out);
    EXPECT_EQ(notes()->mark(2, 5), NotesPad::Mark::Blank);
    EXPECT_EQ(notes()->mark(1, 1), NotesPad::Mark::Out);
    EXPECT_EQ(GameObject::find("P0D3")->findChild("Mark")->getComponent<Text>()->text(), "\u2713");

    // Nothing of the board or the run moved.
    EXPECT_EQ(board()->guess, before);
    EXPECT_EQ(board()->curIndex, cursor);
    EXPECT_EQ(c->run().tries, tries);
    EXPECT_EQ(c->run().steps, steps);
    EXPECT_EQ(c->run().score, score);
    EXPECT_EQ(c->run().digitsGuessed, guessed);
    EXPECT_EQ(historyLines(), lines);

    // The guess goes on where it was, with the pad still open, and is scored as typed.
    type("6543");
    tap("Check");
    advance(3);
    ASSERT_EQ(historyLines(), lines + 1);
    EXPECT_EQ(GameRecorder::instance()->guesses.back().digits, GameUtils::convertNumberStringToList("9876543").value());
    UiSystem::keyDown("n");
    EXPECT_FALSE(notes()->isOpen());

    // The marks stay for the run and are gone after a restart.
    LevelNavigation::restart();
    frames(10);
    ASSERT_NE(notes(), nullptr);
    EXPECT_EQ(notes()->mark(0, 3), NotesPad::Mark::Blank);
}

TEST_F(RunFixture, WhatAbilitiesShowCountsInTheReviewAndInTheCodesLeft) {
    Prefs::setInt("ShowCodesLeft", 1);
    Player::instance()->setCompletedLevels({5000});  // abilities wait for a first completed level
    useLevel(LevelType::TimeTrial, 4, 0, 600);
    load();
    setSecret({1, 2, 3, 4});
    openPlay();
    CodesLeft* codes = GameObject::find("LevelScreen")->getComponentInChildren<CodesLeft>();
    ASSERT_TRUE(codes);
    guess("5678");
    EXPECT_EQ(codes->count(), 6 * 6 * 6 * 6);
    // Reveal puts one digit in its place; once Scout has ended the pad marks the number's four digits.
    ASSERT_TRUE(tap("Reveal"));
    frame();
    EXPECT_EQ(codes->count(), 6 * 6 * 6);
    ASSERT_TRUE(tap("Scout"));
    advance(3.5);
    EXPECT_EQ(codes->count(), 3 * 2 * 1);
    // The other three places, and the number is found.
    int place = -1;
    std::string rest;
    for (int i = 0; i < 4; ++i) {
        if (board()->permanent[static_cast<size_t>(i)]) place = i;
        else rest += static_cast<char>('1' + i);
    }
    ASSERT_GE(place, 0);
    guess(rest);
    frames(30);
    ASSERT_TRUE(control()->run().alreadyFinished);

    const ReviewInput in = GameRecorder::instance()->reviewInput();
    ASSERT_EQ(in.reveals.size(), 2u);
    EXPECT_EQ(in.reveals[0].kind, ReviewReveal::Kind::Digit);
    EXPECT_EQ(in.reveals[0].afterGuesses, 1u);
    EXPECT_EQ(in.reveals[0].index, place);
    EXPECT_EQ(in.reveals[0].digit, place + 1);
    EXPECT_EQ(in.reveals[1].kind, ReviewReveal::Kind::Digits);
    EXPECT_EQ(in.reveals[1].afterGuesses, 1u);
    EXPECT_EQ(in.reveals[1].digits, 0b11110);
    const GameReviewResult r = GameReview::review(in);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].before, 10000);
    EXPECT_EQ(r.lines[0].possible, 1296);
    EXPECT_EQ(r.lines[1].before, 6);  // what the abilities showed, between the two guesses
    EXPECT_EQ(r.lines[1].possible, 1);

    // The review says it counted them.
    for (int i = 0; i < 600 && !GameObject::find("SuccessPanel"); ++i) frame();
    advance(1);
    ASSERT_TRUE(UiSystem::tapElement(GameObject::find("SuccessPanel")->findChild("Card/Buttons/Review")));
    frame();
    GameObject* overlay = GameObject::find("ReviewOverlay");
    ASSERT_TRUE(overlay);
    const std::string summary = overlay->findChild("Card/Summary")->getComponent<Text>()->text();
    EXPECT_NE(summary.find("(counting what abilities showed)"), std::string::npos) << summary;
    Prefs::deleteKey("ShowCodesLeft");
}

TEST_F(RunFixture, EveryEndedRunIsBookedOnceInItsMode) {
    useLevel(LevelType::Steps, 3, 3);
    load();
    openPlay();
    guess("999" == secret() ? "888" : "999");
    guess(secret());
    frames(30);
    const Statistics& s = StatsStore::get()->stats();
    ASSERT_EQ(s.games().size(), 1u);
    EXPECT_EQ(s.games()[0].mode, "Steps");
    EXPECT_TRUE(s.games()[0].won);
    EXPECT_EQ(s.games()[0].guesses, 2);
    EXPECT_FALSE(s.games()[0].assisted);

    // A run out of tries, played with "Show codes left" on: a loss, marked as assisted.
    Prefs::setInt("ShowCodesLeft", 1);
    LevelNavigation::restart();
    frames(10);
    openPlay();
    const std::string wrong = secret() == "000" ? "111" : "000";
    for (int i = 0; i < 3; ++i) guess(wrong);
    // The extra-try offer, declined.
    for (int i = 0; i < 600 && !GameObject::find("WatchAdTries Popup") && !control()->run().alreadyFinished; ++i) frame();
    if (GameObject* offer = GameObject::find("WatchAdTries Popup"))
        UiSystem::tapElement(offer->findChild("Card/Buttons/Cancel"));
    for (int i = 0; i < 600 && !control()->run().alreadyFinished; ++i) frame();
    frames(5);
    Prefs::deleteKey("ShowCodesLeft");
    const ModeStats steps = StatsStore::get()->stats().summary("Steps");
    EXPECT_EQ(steps.played, 2);
    EXPECT_EQ(steps.won, 1);
    EXPECT_EQ(steps.currentStreak, 0);
    EXPECT_EQ(steps.assisted, 1);
    // What the file holds is what the store holds.
    EXPECT_EQ(Statistics::read(Statistics::pathIn(dir)).games(), StatsStore::get()->stats().games());
}

TEST_F(RunFixture, DailyChallengeIsOneAttemptADayAndLeavesTheSaveRecordAlone) {
    DailyEvents::today = [] { return std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::month{12},
                                                                 std::chrono::day{24}}; };
    Prefs::setString("lastReward", "2026-12-24");  // no daily reward over the menu
    const std::vector<uint8_t> record = Player::instance()->getPlayerData();
    SceneManager::loadScene("MainMenu");
    frames(3);
    ASSERT_TRUE(tap("Daily"));  // the menu's DAILY
    frames(20);
    ASSERT_EQ(SceneManager::activeScene(), "LevelScene");
    EXPECT_EQ(secret(), "62394");
    EXPECT_EQ(GameObject::find("Abilities")->children().size(), 0u);  // played on guesses alone
    openPlay();
    guess("12345");
    // From the first guess on, the day's attempt is used.
    EXPECT_FALSE(DailyChallenge::attemptAllowed(StatsStore::get()->stats(), "2026-12-24"));
    guess("62394");
    for (int i = 0; i < 600 && !GameObject::find("DailyPanel"); ++i) frame();
    ASSERT_TRUE(GameObject::find("DailyPanel"));
    const GameRecord* g = StatsStore::get()->stats().daily("2026-12-24");
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->won && g->finished);
    EXPECT_EQ(g->guesses, 2);

    ASSERT_TRUE(tap("Share"));
    // 12345 against 62394: 2 and 3 in place, 4 elsewhere. No digit in the text.
    EXPECT_EQ(Application::clipboardText(), "Qorvex Daily 2026-12-24 \u00B7 2 guesses\n"
                                            "\u25CF\u25CF\u25D0\u25CB\u25CB\n"
                                            "\u25CF\u25CF\u25CF\u25CF\u25CF");
    // The profile and its save record are as they were: no completion entry, score or coins.
    EXPECT_EQ(Player::instance()->getPlayerData(), record);

    // A second try the same day is refused with a note; the attempt stays booked once.
    LevelNavigation::home();
    frames(20);
    ASSERT_TRUE(tap("Daily"));
    frames(2);
    EXPECT_EQ(SceneManager::activeScene(), "MainMenu");
    EXPECT_TRUE(GameObject::find("Notifications")->findChild("DailyChallenge"));
    EXPECT_EQ(StatsStore::get()->stats().summary("Daily").played, 1);
}

// The day's card: its difficulty by its length, a share preview that keeps the last row (the one that
// found the number, or the last try) however many guesses there were, and a missed day's share says so.
TEST_F(RunFixture, DailyShowsItsDifficultyItsLastRowAndAMiss) {
    struct Row {
        int month, day;  // 2026: Monday 4 digits, Thursday 5, Saturday 6
        const char* difficulty;
        int misses;
        bool won;
    } table[] = {{12, 21, "Easy", 2, true},   {12, 24, "Normal", 6, true}, {12, 26, "Hard", 8, true},
                 {12, 26, "Hard", 12, false}, {12, 24, "Normal", 1, false}};
    for (const auto& r : table) {
        SCOPED_TRACE(std::to_string(r.day) + (r.won ? " won after " : " missed after ") + std::to_string(r.misses));
        TearDown();
        SetUp();
        DailyEvents::today = [r] {
            return std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::month{static_cast<unsigned>(r.month)},
                                               std::chrono::day{static_cast<unsigned>(r.day)}};
        };
        Prefs::setString("lastReward", "2026-12-" + std::to_string(r.day));  // no daily reward, no rate prompt
        Prefs::setInt("rated", 1);
        SceneManager::loadScene("MainMenu");
        frames(3);
        ASSERT_TRUE(tap("Daily"));
        frames(20);
        ASSERT_EQ(SceneManager::activeScene(), "LevelScene");
        auto* diff = GameObject::find("PreLevel")->findChild("Card/Rows/Difficulty/Value")->getComponent<Text>();
        EXPECT_EQ(diff->text(), r.difficulty);
        openPlay();
        const std::string number = secret();
        std::string miss = number;
        for (char& c : miss) c = static_cast<char>('0' + (c - '0' + 1) % 10);
        for (int i = 0; i < r.misses; ++i) guess(miss);
        if (r.won) {
            guess(number);
        } else {
            ASSERT_TRUE(tap("Menu"));
            ASSERT_TRUE(tap("Concede"));
        }
        for (int i = 0; i < 600 && !GameObject::find("DailyPanel"); ++i) frame();
        ASSERT_TRUE(GameObject::find("DailyPanel"));
        ASSERT_TRUE(tap("Share"));
        const std::string share = Application::clipboardText();
        const std::string preview = GameObject::find("SharePreview")->findChild("Text")->getComponent<Text>()->text();
        EXPECT_EQ(preview.substr(preview.rfind('\n') + 1), share.substr(share.rfind('\n') + 1)) << preview;
        EXPECT_LE(std::count(preview.begin(), preview.end(), '\n'), 7) << preview;
        const std::string head = share.substr(0, share.find('\n'));
        EXPECT_EQ(head.find("not solved") != std::string::npos, !r.won) << head;
    }
}

TEST_F(RunFixture, ReplayingATutorialShowsItWhateverTheSwitchForThatRunOnly) {
    ASSERT_EQ(Prefs::getInt("TutorialStatus", 1), 0);
    SceneManager::loadScene("Help");
    frames(3);
    ASSERT_TRUE(tap("TimeTrial"));  // Help/HelpScroll/Content/ReplayTutorial/TimeTrial
    frames(20);
    ASSERT_EQ(SceneManager::activeScene(), "LevelScene");
    EXPECT_EQ(levelManager().currentLevel->levelName, "LEVEL2");
    EXPECT_TRUE(GameObject::find("Tutorial_LEVEL2"));
    EXPECT_EQ(Prefs::getInt("TutorialStatus", 1), 0);  // the switch is left as it was

    LevelNavigation::restart();
    frames(20);
    EXPECT_FALSE(GameObject::find("Tutorial_LEVEL2"));
}

}  // namespace
}  // namespace qv::test
