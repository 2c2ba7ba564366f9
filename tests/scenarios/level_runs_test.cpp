// Level runs through the real binary's automation interface, on its simulated clock: the countdown, the
// clocks and try counters, results and saving, extension offers, checkpoints, duels and puzzles.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "support/GamePlayer.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

using nlohmann::json;
using qvtest::Subprocess;

namespace {

namespace fs = std::filesystem;

// A profile that has beaten LEVEL0 and LEVEL1, so that LEVEL2 is the next one to beat and its win is booked.
json profileAfterLevels(int beaten) {
    json levels = json::array();
    for (int i = 0; i < beaten; ++i) levels.push_back(100);
    return {{"seed", 1},     {"name", "Alice"},         {"medals", 0},     {"onlineGames", 0},
            {"score", 100 * beaten}, {"firstTime", false}, {"modesFirst", {false, false, false, false}},
            {"coins", 100},  {"abilities", {2, 2, 2, 2, 2}}, {"completedLevels", levels}, {"completedPuzzles", json::array()}};
}

// One run of the game in its own data folder.
class Game {
public:
    struct Options {
        bool tutorials = false;
        int levelsBeaten = -1;  // -1: no save file (a new profile)
        json puzzlesBeaten;     // written into the save record when set
        uint64_t seed = 11;
    };

    Game(const std::string& tag, const Options& o) : folder_("run-" + tag), dir_(folder_.path()) {
        // The consent answer is stored, so the start-up goes straight on; tutorials as asked.
        std::ofstream(dir_ + "/prefs.json") << json{{"Consent_Ads", 0}, {"TutorialStatus", o.tutorials ? 1 : 0}}.dump();
        if (o.levelsBeaten >= 0) {
            json rec = profileAfterLevels(o.levelsBeaten);
            if (!o.puzzlesBeaten.is_null()) rec["completedPuzzles"] = o.puzzlesBeaten;
            writeSave(rec);
        }
        seed_ = o.seed;
        launch();
    }

    void launch() {
        p_ = std::make_unique<Subprocess>(
            std::vector<std::string>{QORVEX_BIN, "--headless", "--data-dir", dir_, "--seed", std::to_string(seed_)});
        ask("frames 2");
        signInIfAsked();
    }
    void restart() {
        quit();
        launch();
    }
    // Ends the run; its exit status.
    int quit() {
        ask("quit");
        const int rc = p_->wait();
        p_.reset();
        return rc;
    }

    json ask(const std::string& cmd) { return qvtest::askGame(*p_, cmd); }
    json run() { return ask("state")["run"]; }
    json profile() { return ask("state")["profile"]; }
    std::string text(const std::string& path) { return ask("text " + path).value("text", std::string("<none>")); }
    bool tap(const std::string& path) { return ask("tap " + path).value("handled", false); }
    bool present(const std::string& name) { return !ask("find " + name)["paths"].empty(); }
    std::string secret() { return ask("secret")["secretNumber"].get<std::string>(); }
    std::string playerNumber() { return ask("secret")["playerNumber"].get<std::string>(); }
    std::vector<std::string> sounds() { return ask("sounds")["sounds"].get<std::vector<std::string>>(); }
    void frames(int n) { ask("frames " + std::to_string(n)); }
    void wait(double s) { ask("wait " + std::to_string(s)); }

    // Frame by frame until `done` holds; false after `maxFrames`.
    bool until(const std::function<bool()>& done, int maxFrames = 600) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            frames(1);
        }
        return done();
    }

    // Straight into the level, past a sign-in if one comes up, and the pre-level card in view.
    void play(const std::string& level) {
        ASSERT_EQ(ask("play " + level)["scene"].get<std::string>().find("Scene") != std::string::npos, true);
        signInIfAsked();
        frames(30);  // the pre-level card settles
    }
    // Through the start-up as a player goes (title, sign-in) to a quiet main menu: the day's reward
    // claimed, the rate prompt put off.
    bool toMainMenu() {
        int quiet = 0;
        for (int i = 0; i < 300; ++i) {
            const std::string s = ask("scene")["scene"];
            if (s == "MainMenu" && !present("SignInDialog")) {
                const bool reward = present("Claim reward"), rate = !reward && present("RateUS Popup");
                if (reward) tap("**/Claim reward");
                else if (rate) tap("**/RateUS Popup/Card/Buttons/LATER");
                quiet = !reward && !rate && popups().empty() ? quiet + 1 : 0;
                if (quiet == 2) return true;
            } else if (present("SignInDialog")) {
                signInIfAsked();
            } else if (s == "LandingPage") {
                ask("key any");
            }
            frames(6);
        }
        return false;
    }
    // START, then through the countdown until play is open.
    void startAndCountDown() {
        ASSERT_TRUE(tap("**/PreLevel/Card/Start"));
        ASSERT_TRUE(until([&] { return run()["levelStarted"].get<bool>(); }, 400));
    }
    void guess(const std::string& digits) {
        ask("type " + digits);
        ASSERT_TRUE(tap("**/Check")) << "check refused for " << digits;
    }
    // A guess with no digit in place: every digit shifted by one.
    static std::string wrong(const std::string& secret) {
        std::string w = secret;
        for (char& c : w) c = static_cast<char>('0' + (c - '0' + 1) % 10);
        return w;
    }
    json popups() { return ask("popups")["popups"]; }
    json shownPopup() {
        for (auto& p : popups())
            if (p.value("shown", false)) return p;
        return nullptr;
    }

    json saveRecord() {
#ifdef QORVEX_SAVE_BIN
        const std::string out = dir_ + "/dump.json";
        const std::string cmd = std::string(QORVEX_SAVE_BIN) + " dump " + dir_ + "/QorvexData.dat > " + out;
        if (std::system(cmd.c_str()) != 0) return nullptr;
        std::ifstream in(out);
        return json::parse(in, nullptr, false);
#else
        return nullptr;
#endif
    }
    const std::string& dir() const { return dir_; }

    ~Game() {
        if (p_) {
            p_->send("quit");
            p_->wait();
        }
    }

private:
    void writeSave(const json& rec) {
#ifdef QORVEX_SAVE_BIN
        std::ofstream(dir_ + "/profile.json") << rec.dump();
        const std::string cmd = std::string(QORVEX_SAVE_BIN) + " write " + dir_ + "/profile.json " + dir_ + "/QorvexData.dat";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
#else
        (void)rec;
        GTEST_SKIP() << "qorvex-save is not built";
#endif
    }
    // The first sign-in on a device, should the start-up ask for one.
    void signInIfAsked() {
        if (!present("SignInDialog")) return;
        ask("set **/PlayerName Alice");
        tap("**/SignInOk");
        frames(3);
    }

    qvtest::TempDir folder_;
    std::string dir_;
    uint64_t seed_ = 11;
    std::unique_ptr<Subprocess> p_;
};

Game::Options withProfile(int beaten) {
    Game::Options o;
    o.levelsBeaten = beaten;
    return o;
}

// ---------------------------------------------------------------------------------------------------
// Quitting in the middle of a level: whatever sequence still waits is freed, so a leak-checking build
// exits 0 too.

TEST(QuitMidLevel, DuringTheCountdownOrJustAfterGoExitsCleanly) {
    for (const int framesAfterStart : {20, 0}) {  // 0: the frame play opens, its banner still to hide
        SCOPED_TRACE(framesAfterStart);
        Game g("quit-" + std::to_string(framesAfterStart), withProfile(2));
        g.play("LEVEL2");
        ASSERT_TRUE(g.tap("**/PreLevel/Card/Start"));
        if (framesAfterStart > 0)
            g.frames(framesAfterStart);
        else
            ASSERT_TRUE(g.until([&] { return g.run()["levelStarted"].get<bool>(); }, 400));
        EXPECT_EQ(g.quit(), 0);
    }
}

// ---------------------------------------------------------------------------------------------------
// LEVEL2, time trial of 90 s

TEST(TimeTrialRun, CountdownLocksThePadThenTheClockRunsAndAQuickWinIsBookedAndSaved) {
    Game g("tt-win", withProfile(2));
    g.play("LEVEL2");
    EXPECT_EQ(g.run()["time"], 90);
    g.sounds();
    ASSERT_TRUE(g.tap("**/PreLevel/Card/Start"));

    // Each number once, with its sound; nothing can be typed until play is open.
    std::vector<std::string> texts, sounds;
    bool padLockedThroughout = true;
    ASSERT_TRUE(g.until([&] {
        const std::string t = g.text("**/Effects/RaceStart/Counter");
        if (texts.empty() || texts.back() != t) texts.push_back(t);
        for (auto& s : g.sounds()) sounds.push_back(s);
        if (!g.run()["levelStarted"].get<bool>()) {
            if (g.tap("**/N5")) padLockedThroughout = false;
            return false;
        }
        return true;
    }, 400));
    EXPECT_EQ(texts, (std::vector<std::string>{"3", "2", "1", "GO!"}));
    EXPECT_EQ(std::vector<std::string>(sounds.begin(), sounds.begin() + std::min<size_t>(4, sounds.size())),
              (std::vector<std::string>{"321", "321", "321", "Go"}));
    EXPECT_TRUE(padLockedThroughout);
    EXPECT_EQ(g.run()["tries"], 0);

    g.frames(1);
    EXPECT_EQ(g.run()["time"], 89);
    EXPECT_EQ(g.text("**/CounterHolder/Clock/Value"), "89");

    // A win about 10 s after GO!: the score of the time since the screen came up, 3 stars.
    g.wait(10);
    const double sinceLoad = g.ask("wait 0")["time"].get<double>();
    const auto before = fs::last_write_time(g.dir() + "/QorvexData.dat");
    g.guess(g.secret());
    ASSERT_TRUE(g.until([&] { return g.run()["alreadyFinished"].get<bool>(); }, 30));
    const json r = g.run();
    // LEVEL2: 2 digits, Easy: T = 46, best 20900. The clock read above is within a frame or two of the win.
    const int T = 46, elapsed = static_cast<int>(sinceLoad);
    EXPECT_NEAR(r["score"].get<int>(), 2500 + 400 * (T - elapsed), 400);
    EXPECT_EQ(r["stars"], 3);
    EXPECT_TRUE(r["highscore"]);
    EXPECT_GE(r["bonus"].get<int>(), 1);

    const json pr = g.profile();
    ASSERT_EQ(pr["completedLevels"].size(), 3u);
    EXPECT_EQ(pr["completedLevels"][2], r["score"]);
    EXPECT_EQ(pr["coins"], 100 + r["bonus"].get<int>());
    EXPECT_GT(fs::last_write_time(g.dir() + "/QorvexData.dat"), before);
    const json saved = g.saveRecord();
    if (!saved.is_null()) {
        ASSERT_EQ(saved["completedLevels"].size(), 3u);
        EXPECT_EQ(saved["completedLevels"][2], r["score"]);
        EXPECT_EQ(saved["coins"], pr["coins"]);
    }

    // The success card 6 s later; a new start reads the same profile back from the device file.
    g.wait(6.1);
    EXPECT_TRUE(g.present("SuccessPanel"));
    g.restart();
    EXPECT_EQ(g.profile()["completedLevels"], pr["completedLevels"]);
}

TEST(TimeTrialRun, RunningOutOffersTimeOnceAndCancelFails) {
    Game g("tt-cancel", withProfile(2));
    g.play("LEVEL2");
    g.startAndCountDown();
    g.wait(88.5);
    EXPECT_TRUE(g.shownPopup().is_null());
    EXPECT_FALSE(g.run()["alreadyFinished"]);
    g.wait(1);
    const json offer = g.shownPopup();
    ASSERT_FALSE(offer.is_null());
    EXPECT_EQ(offer["template"], "WatchAdTime Popup");
    EXPECT_EQ(offer["message"], "<color=red>Time is up!!!</color>\n Get <color=green>20</color> more seconds?");
    json r = g.run();
    EXPECT_EQ(r["time"], 0);
    EXPECT_TRUE(r["waitingForResponse"]);
    EXPECT_FALSE(r["alreadyFinished"]);
    g.frames(15);
    ASSERT_TRUE(g.tap("**/WatchAdTime Popup/Card/Buttons/Cancel"));
    g.frames(1);
    r = g.run();
    EXPECT_TRUE(r["alreadyFinished"]);
    EXPECT_FALSE(r["waitingForResponse"]);
    EXPECT_TRUE(g.present("TimesUp"));
    g.wait(6.1);
    EXPECT_TRUE(g.present("FailedPanel"));
    EXPECT_EQ(g.profile()["completedLevels"].size(), 2u);
}

TEST(TimeTrialRun, WatchingTheVideoGivesTwentySecondsAndTheSecondRunOutEndsAtOnce) {
    Game g("tt-video", withProfile(2));
    g.play("LEVEL2");
    g.startAndCountDown();
    g.wait(89.5);
    ASSERT_FALSE(g.shownPopup().is_null());
    g.frames(15);
    ASSERT_TRUE(g.tap("**/WatchAdTime Popup/Card/Buttons/Watch AD"));
    g.frames(2);
    EXPECT_TRUE(g.run()["waitingForResponse"]);
    ASSERT_TRUE(g.present("RewardedVideo"));
    g.wait(5.5);
    ASSERT_TRUE(g.tap("**/RewardedVideo/Card/CloseAd"));
    g.frames(2);
    json r = g.run();
    EXPECT_FALSE(r["waitingForResponse"]);
    EXPECT_TRUE(r["alreadyExtended"]);
    EXPECT_FALSE(r["alreadyFinished"]);
    EXPECT_GE(r["time"].get<int>(), 19);
    EXPECT_LE(r["time"].get<int>(), 20);
    // The run goes on: a wrong guess is taken and the clock counts.
    g.guess(Game::wrong(g.secret()));
    g.wait(3);
    EXPECT_EQ(g.run()["tries"], 1);
    EXPECT_FALSE(g.run()["alreadyFinished"]);
    g.wait(17.5);
    r = g.run();
    EXPECT_EQ(r["time"], 0);
    EXPECT_TRUE(r["alreadyFinished"]);
    EXPECT_TRUE(g.shownPopup().is_null());  // no second offer
    EXPECT_TRUE(g.present("TimesUp"));
}

// ---------------------------------------------------------------------------------------------------
// LEVEL3, 15 tries

TEST(StepsRun, CounterFallsPerLineAndAnExtraTryCanStillWin) {
    Game g("steps", withProfile(3));
    g.play("LEVEL3");
    EXPECT_EQ(g.ask("state")["level"]["type"], "Steps");
    g.startAndCountDown();
    EXPECT_EQ(g.run()["steps"], 15);
    const std::string s = g.secret(), w = Game::wrong(s);
    for (int i = 1; i <= 15; ++i) {
        g.guess(w);
        g.frames(1);
        // The try is spent as the guess is taken; the line follows 2.4 s later.
        EXPECT_EQ(g.run()["steps"], 15 - i) << "as guess " << i << " is taken";
        g.wait(2.0);
        if (i == 15) {
            EXPECT_TRUE(g.shownPopup().is_null()) << "the offer waits for the last guess's line";
        }
        g.wait(0.6);
        EXPECT_EQ(g.run()["steps"], 15 - i) << "after the line of guess " << i;
        if (i < 15) {
            EXPECT_EQ(g.text("**/CounterHolder/Steps/Value"), std::to_string(15 - i));
        }
    }
    g.frames(2);
    const json offer = g.shownPopup();
    ASSERT_FALSE(offer.is_null());
    EXPECT_EQ(offer["template"], "WatchAdTries Popup");
    EXPECT_EQ(offer["message"], "<color=red>Out of tries!!!</color>\n Get <color=green>1</color> more try?");
    g.frames(15);
    ASSERT_TRUE(g.tap("**/WatchAdTries Popup/Card/Buttons/Watch AD"));
    g.frames(2);
    g.wait(5.5);
    ASSERT_TRUE(g.tap("**/RewardedVideo/Card/CloseAd"));
    g.frames(2);
    EXPECT_EQ(g.run()["steps"], 1);
    // The one extra try is the last one: a correct guess on it wins before the counter reaches 0.
    g.guess(s);
    g.frames(3);
    const json r = g.run();
    EXPECT_TRUE(r["alreadyFinished"]);
    EXPECT_EQ(r["digitsGuessed"][0], 2);
    EXPECT_TRUE(g.present("VictoryEffect"));
}

TEST(StepsRun, CorrectGuessOnTheLastAllowedTryWins) {
    Game g("steps-last", withProfile(3));
    g.play("LEVEL3");
    g.startAndCountDown();
    const std::string s = g.secret();
    for (int i = 0; i < 14; ++i) {
        g.guess(Game::wrong(s));
        g.wait(2.5);
    }
    ASSERT_EQ(g.run()["steps"], 1);
    g.guess(s);
    g.wait(3);
    const json r = g.run();
    EXPECT_TRUE(r["alreadyFinished"]);
    EXPECT_EQ(r["digitsGuessed"][0], 2);
    EXPECT_TRUE(g.shownPopup().is_null());
    EXPECT_EQ(g.profile()["completedLevels"].size(), 4u);
}

// However fast the guesses come, a run takes no more of them than it has tries: the guesses past the
// limit are refused, the last ones are still scored and shown, and only then does the offer open.
TEST(StepsRun, FastGuessesNeverOutrunTheTryLimit) {
    struct Case {
        const char* level;
        double gap;  // seconds between two guesses
    };
    for (const Case& k : {Case{"Puzzle 30", 0.5}, Case{"LEVEL68", 0.5}, Case{"LEVEL68", 2.0}}) {
        SCOPED_TRACE(std::string(k.level) + " every " + std::to_string(k.gap) + " s");
        Game::Options o = withProfile(70);
        o.puzzlesBeaten = json::array();
        for (int i = 0; i < 29; ++i) o.puzzlesBeaten.push_back(100);
        Game g(std::string("fast-") + (k.level[0] == 'P' ? "p" : "l") + std::to_string(static_cast<int>(k.gap * 10)), o);
        g.play(k.level);
        const bool puzzle = g.ask("state")["level"]["puzzle"];
        const int limit = g.ask("state")["level"]["targetSteps"];
        ASSERT_GT(limit, 0);
        const size_t clues = g.ask("find Line")["paths"].size();
        g.startAndCountDown();
        const std::string w = Game::wrong(g.secret());
        for (int i = 0; i < limit + 4; ++i) {
            g.ask("type " + w);
            g.tap("**/Check");
            g.wait(k.gap);
            EXPECT_GE(g.run()["steps"].get<int>(), 0);
        }
        g.wait(3);
        const json r = g.run();
        EXPECT_EQ(r["tries"], limit);
        EXPECT_EQ(r["steps"], 0);
        // A puzzle's last try shows no line.
        EXPECT_EQ(g.ask("find Line")["paths"].size(), clues + static_cast<size_t>(puzzle ? limit - 1 : limit));
        const json offer = g.shownPopup();
        ASSERT_FALSE(offer.is_null());
        EXPECT_EQ(offer["template"], "WatchAdTries Popup");
    }
}

// ---------------------------------------------------------------------------------------------------
// LEVEL4, timed checkpoints of 55 s

TEST(CheckpointRun, RightPinAddsHalfTheTimeAndAWrongPinEndsTheRun) {
    Game g("checkpoints", withProfile(4));
    g.play("LEVEL4");
    ASSERT_EQ(g.ask("state")["level"]["type"], "TimedCheckPoints");
    ASSERT_EQ(g.ask("state")["level"]["targetTime"], 55);
    g.startAndCountDown();
    g.wait(5);
    const std::string s = g.secret();
    const int before = g.run()["time"];
    g.ask("type " + s.substr(0, 1));
    ASSERT_TRUE(g.tap("**/Blocks/Block0/Pin"));
    g.frames(1);
    EXPECT_EQ(g.run()["time"].get<int>(), before + 27);
    EXPECT_EQ(g.text("**/Info/TimeAddSpawn/TimeAdd"), "+27");
    EXPECT_FALSE(g.run()["alreadyFinished"]);
    g.wait(0.8);
    EXPECT_FALSE(g.present("TimeAdd"));  // the "+27" goes after 0.7 s

    // A wrong digit on the next position ends the run.
    g.ask("type " + Game::wrong(s).substr(1, 1));
    ASSERT_TRUE(g.tap("**/Blocks/Block1/Pin"));
    g.frames(1);
    EXPECT_TRUE(g.run()["alreadyFinished"]);
    EXPECT_TRUE(g.present("DefeatEffect"));
    g.wait(6.1);
    EXPECT_TRUE(g.present("FailedPanel"));
}

// ---------------------------------------------------------------------------------------------------
// Duels against the computer

// Sets the player's own number on the pre-level card: first block, then the mini pad digit by digit.
void chooseOwnNumber(Game& g, const std::string& digits) {
    ASSERT_TRUE(g.tap("**/SecretNumberChoice/SecretBlocks/SecretBlock0"));
    g.frames(2);
    for (char d : digits) {
        ASSERT_TRUE(g.tap(std::string("**/PreLevel/Card/MiniNumpad/M") + d));
        g.frames(1);
    }
    g.tap("**/SecretNumberChoice/SecretBlocks/SecretBlock0");
    g.frames(2);
}

// Digits typed while the pad can't take a guess (the last guess's card on show, the turn changing, the
// computer's turn) stay on the board; CHECK takes them once the turn is the player's again.
TEST(DuelRun, TheNextGuessTypedDuringTheFeedbackAndTheComputersTurnIsKept) {
    struct Case {
        const char* level;
        int beaten;
        // When each digit of the next guess is typed: seconds after CHECK, or -1 for "in the computer's turn".
        std::vector<double> at;
    };
    const Case cases[] = {
        {"LEVEL12", 12, {0.3, 1.2, 2.5, 2.6}},  // a time trial: the feedback card, the line coming in
        {"LEVEL6", 6, {0.5, 2.6, -1}},          // a duel: the card, the turn changing, the computer playing
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.level);
        Game g(std::string("type-ahead-") + k.level, withProfile(k.beaten));
        g.play(k.level);
        g.startAndCountDown();
        ASSERT_TRUE(g.until([&] { return g.run()["playerTurn"] == 0 && !g.run()["changingTurns"].get<bool>(); }, 200));
        const std::string s = g.secret(), w = Game::wrong(s);
        ASSERT_EQ(s.size(), k.at.size());
        g.guess(w);
        double now = 0;
        for (size_t i = 0; i < k.at.size(); ++i) {
            if (k.at[i] < 0) {
                ASSERT_TRUE(g.until([&] { return g.run()["playerTurn"] == 1; }, 600));
            } else {
                g.wait(k.at[i] - now);
                now = k.at[i];
            }
            const json typed = g.ask(std::string("type ") + s[i]);
            EXPECT_EQ(typed["handled"], json::array({true})) << "digit " << i;
        }
        ASSERT_TRUE(g.until([&] { return g.run()["playerTurn"] == 0 || g.run()["alreadyFinished"].get<bool>(); }, 900));
        ASSERT_FALSE(g.run()["alreadyFinished"]);
        for (size_t i = 0; i < s.size(); ++i)
            EXPECT_EQ(g.text("**/Blocks/Block" + std::to_string(i) + "/Tile/Digits/Digit"), s.substr(i, 1)) << "position " << i;
        g.frames(2);
        ASSERT_TRUE(g.tap("**/Check"));
        g.frames(2);
        EXPECT_EQ(g.run()["tries"], 2);
        EXPECT_EQ(g.run()["digitsGuessed"][0], static_cast<int>(s.size()));
    }
}

TEST(DuelRun, PlayerStartsTurnsAlternateAndTheComputerWinsByFindingTheChosenNumber) {
    Game g("duel", withProfile(1));
    g.play("LEVEL1");
    ASSERT_EQ(g.ask("state")["level"]["type"], "Duel");
    const int len = g.ask("state")["level"]["numberLen"];
    const std::string own = std::string("1234567").substr(0, static_cast<size_t>(len));
    chooseOwnNumber(g, own);
    EXPECT_EQ(g.playerNumber(), own);
    g.startAndCountDown();
    EXPECT_EQ(g.run()["time"], -1);  // no clock against the computer
    // The player's banner first, then the player's turn.
    EXPECT_TRUE(g.present("PlayerTurnBanner"));
    ASSERT_TRUE(g.until([&] { return g.run()["playerTurn"] == 0 && !g.run()["changingTurns"].get<bool>(); }, 200));

    const std::string w = Game::wrong(g.secret());
    float lastBar = 0;
    int computerTurns = 0;
    for (int round = 0; round < 40 && !g.run()["alreadyFinished"].get<bool>(); ++round) {
        ASSERT_TRUE(g.until([&] { return g.run()["playerTurn"] == 0 || g.run()["alreadyFinished"].get<bool>(); }, 900));
        if (g.run()["alreadyFinished"]) break;
        g.guess(w);
        // The computer's banner, then its turn: its guess and counts, the bar for its side.
        ASSERT_TRUE(g.until([&] { return g.present("AiTurnBanner") || g.run()["alreadyFinished"].get<bool>(); }, 400));
        ASSERT_TRUE(g.until([&] { return g.run()["playerTurn"] == 1 || g.run()["alreadyFinished"].get<bool>(); }, 400));
        ++computerTurns;
        ASSERT_TRUE(g.until([&] { return g.run()["playerTurn"] != 1 || g.run()["alreadyFinished"].get<bool>(); }, 900));
        const float bar = g.run()["opponentProgress"];
        EXPECT_GE(bar, lastBar);
        lastBar = bar;
    }
    const json r = g.run();
    ASSERT_TRUE(r["alreadyFinished"]);
    EXPECT_EQ(r["digitsGuessed"][1], len);
    EXPECT_GT(computerTurns, 0);
    EXPECT_GT(r["opponentProgress"].get<float>(), 0);
    EXPECT_TRUE(g.present("DefeatEffect"));
    EXPECT_EQ(g.profile()["completedLevels"].size(), 1u);
}

TEST(DuelRun, FreezeKeepsTheComputerFromItsTurnForThirtySeconds) {
    Game g("duel-freeze", withProfile(1));
    g.play("LEVEL1");
    chooseOwnNumber(g, std::string("9876543").substr(0, g.ask("state")["level"]["numberLen"].get<size_t>()));
    g.startAndCountDown();
    ASSERT_TRUE(g.until([&] { return g.run()["playerTurn"] == 0 && !g.run()["changingTurns"].get<bool>(); }, 200));
    ASSERT_TRUE(g.tap("**/Abilities/Freeze"));
    g.frames(2);
    ASSERT_TRUE(g.run()["freezed"]);
    const std::string w = Game::wrong(g.secret());
    for (int i = 0; i < 3; ++i) {
        g.guess(w);
        g.wait(3);
        EXPECT_EQ(g.run()["playerTurn"], 0) << "the turn stays with the player while the computer is frozen";
    }
    g.wait(30 - 9 + 0.5);
    EXPECT_FALSE(g.run()["freezed"]);
    g.guess(w);
    EXPECT_TRUE(g.until([&] { return g.run()["playerTurn"] == 1; }, 400));
}

TEST(TimedDuelRun, SuperModeStartsAtZeroAndTheClockHides) {
    Game g("timed-duel", withProfile(5));
    g.play("LEVEL5");
    const json lvl = g.ask("state")["level"];
    ASSERT_EQ(lvl["type"], "TimedDuel");
    const int len = lvl["numberLen"];
    chooseOwnNumber(g, std::string("1357913").substr(0, static_cast<size_t>(len)));
    g.startAndCountDown();
    // The player never guesses: the clock (T - 1 in the first frame) reaches 0 on the player's turn.
    g.wait(lvl["targetTime"].get<int>() - 1.5);
    EXPECT_FALSE(g.run()["inspired"]);
    g.wait(1);
    json r = g.run();
    EXPECT_EQ(r["time"], 0);
    EXPECT_TRUE(r["inspired"]);
    EXPECT_FALSE(r["alreadyFinished"]);
    EXPECT_TRUE(g.shownPopup().is_null());  // a timed duel never offers time
    g.frames(2);
    EXPECT_FALSE(g.present("Clock"));
    EXPECT_TRUE(g.present("SuperModeEffect"));
}

// ---------------------------------------------------------------------------------------------------
// LEVEL0, the tutorial level

TEST(TutorialLevelRun, PopupsHoldTheClockSkipEndsItAndTheFoundNumberIsBooked) {
    Game::Options o;
    o.tutorials = true;
    Game g("level0", o);
    g.play("LEVEL0");
    ASSERT_TRUE(g.present("Tutorial_LEVEL0"));
    ASSERT_FALSE(g.shownPopup().is_null());
    const double t0 = g.run()["timeLevelStarted"];
    const json before = g.run();
    g.wait(5);
    // Nothing on game time moves while the card waits.
    EXPECT_EQ(g.run(), before);
    EXPECT_EQ(t0, 0);
    ASSERT_TRUE(g.tap("**/TutorialPopup/Card/Buttons/SKIP"));
    g.frames(2);
    EXPECT_TRUE(g.shownPopup().is_null());
    EXPECT_TRUE(g.popups().empty());
    ASSERT_TRUE(g.tap("**/PreLevel/Card/Start"));
    g.frames(2);
    ASSERT_TRUE(g.run()["levelStarted"]);
    EXPECT_EQ(g.secret(), "24");
    g.guess("24");
    g.wait(1);
    EXPECT_TRUE(g.run()["alreadyFinished"]);
    EXPECT_EQ(g.run()["digitsGuessed"][0], 2);
    EXPECT_EQ(g.profile()["completedLevels"].size(), 1u);
}

// A run the tutorial walks through is booked as played and won, but it is no best time and earns
// none of the achievements for speed or luck; the same level without its tutorial does.
TEST(TutorialLevelRun, ATutorialRunSetsNoBestTimeAndNoSpeedOrLuckAchievement) {
    struct Case {
        const char* level;
        int beaten;
        bool tutorials;
        const char* mode;
        const char* doneLine;  // the level type's own achievement, earned either way
    };
    const Case cases[] = {
        {"LEVEL0", -1, true, "Tutorial", "Tutorial Finished"},
        {"LEVEL2", 2, true, "TimeTrial", "First TimeTrial Finished"},
        {"LEVEL2", 2, false, "TimeTrial", "First TimeTrial Finished"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.level) + (k.tutorials ? " with its tutorial" : " without a tutorial"));
        Game::Options o;
        o.tutorials = k.tutorials;
        o.levelsBeaten = k.beaten;
        Game g(std::string("tut-best-") + k.level + (k.tutorials ? "1" : "0"), o);
        g.play(k.level);
        // SKIP the tutorial's cards, then START, until play is open and the card gone.
        for (int i = 0; i < 20 && (g.present("PreLevel") || !g.run()["levelStarted"].get<bool>()); ++i) {
            if (!g.tap("**/TutorialPopup/Card/Buttons/SKIP")) g.tap("**/PreLevel/Card/Start");
            g.frames(5);
        }
        ASSERT_TRUE(g.until([&] { return g.run()["levelStarted"].get<bool>() && g.run()["playerTurn"] == 0; }, 400));
        g.ask("log");
        g.guess(g.secret());
        g.wait(1);
        ASSERT_TRUE(g.run()["alreadyFinished"]);
        const json stats = g.ask("state")["stats"]["modes"][k.mode];
        EXPECT_EQ(stats["won"], 1);
        EXPECT_EQ(stats["bestTime"].is_null(), k.tutorials) << stats.dump();
        const auto lines = g.ask("log")["lines"].get<std::vector<std::string>>();
        auto logged = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
        EXPECT_TRUE(logged(k.doneLine));
        EXPECT_EQ(logged("two numbers in less than 10 seconds without abilities Finished"), !k.tutorials);
        EXPECT_EQ(logged("in one try without abilities Finished"), !k.tutorials);
    }
}

// ---------------------------------------------------------------------------------------------------
// Puzzles

TEST(PuzzleRun, PuzzleOneOpensWithItsTutorialAndItsCluesAndItsLastTryWinsAtOnce) {
    Game g("puzzle1", Game::Options{});
    g.play("Puzzle 1");
    EXPECT_EQ(g.ask("scene")["scene"], "PuzzleScene");
    EXPECT_TRUE(g.present("Tutorial_Puzzle 1"));  // even with tutorials off
    EXPECT_EQ(g.ask("find Line")["paths"].size(), 2u);  // the two clue lines
    EXPECT_EQ(g.run()["steps"], 3);
}

// Puzzle with 3 tries: two wrong guesses become history lines after the clues, the third is the last
// try and is evaluated at once; then a replay with a lower score keeps the best.
TEST(PuzzleRun, ThreeTriesTwoLinesThenTheLastWinsAndAWorseReplayKeepsTheBest) {
    Game::Options o;
    o.levelsBeaten = 11;
    o.puzzlesBeaten = json::array({100, 100});
    Game g("puzzle3", o);
    g.play("Puzzle 3");
    ASSERT_EQ(g.run()["steps"], 3);
    const size_t clues = g.ask("find Line")["paths"].size();
    g.startAndCountDown();
    const std::string s = g.secret();
    for (int i = 0; i < 2; ++i) {
        g.guess(Game::wrong(s));
        g.wait(2.6);
    }
    EXPECT_EQ(g.ask("find Line")["paths"].size(), clues + 2);
    EXPECT_EQ(g.run()["steps"], 1);
    g.guess(s);
    g.frames(1);
    json r = g.run();
    EXPECT_TRUE(r["alreadyFinished"]);
    EXPECT_EQ(g.ask("find Line")["paths"].size(), clues + 2);  // no line for the last try
    EXPECT_TRUE(g.present("CorrectEffect"));
    const int best = g.profile()["completedPuzzles"][2];
    EXPECT_EQ(best, r["score"]);

    // A slower replay scores less and leaves the stored best as it was.
    g.play("Puzzle 3");
    g.startAndCountDown();
    g.wait(60);
    g.guess(g.secret());
    g.frames(2);
    r = g.run();
    ASSERT_TRUE(r["alreadyFinished"]);
    EXPECT_LT(r["score"].get<int>(), best);
    EXPECT_FALSE(r["highscore"]);
    EXPECT_EQ(g.profile()["completedPuzzles"][2], best);
}

// A mode starts clean: a duel after a puzzle has none of the puzzle's clues, tries or music.
TEST(PuzzleRun, AQuickMatchAfterAPuzzleIsACleanDuel) {
    Game g("puzzle-then-duel", withProfile(11));
    ASSERT_TRUE(g.toMainMenu());
    g.play("Puzzle 1");
    ASSERT_TRUE(g.tap("**/TutorialPopup/Card/Buttons/SKIP"));
    g.frames(5);
    ASSERT_TRUE(g.tap("**/PreLevel/Card/Start"));
    g.frames(5);
    g.guess(g.secret());
    g.wait(7);
    ASSERT_TRUE(g.tap("**/Panel/SuccessPanel/Card/Buttons/Home"));
    ASSERT_TRUE(g.toMainMenu());
    ASSERT_TRUE(g.tap("**/DuelOnline"));
    g.frames(30);
    ASSERT_TRUE(g.tap("**/QuickMatch"));
    // The robot stand-in comes after 20 s of matchmaking.
    for (int i = 0; i < 40 && g.ask("scene")["scene"] != "MultiplayerMatch"; ++i) g.wait(1);
    ASSERT_EQ(g.ask("scene")["scene"], "MultiplayerMatch");
    g.frames(30);
    const json lvl = g.ask("state")["level"];
    EXPECT_EQ(lvl["levelName"], "PVP");
    EXPECT_EQ(lvl["puzzle"], false);
    EXPECT_EQ(lvl["lastKnown"], "Normal");
    EXPECT_TRUE(g.ask("find Line")["paths"].empty());
    EXPECT_FALSE(g.present("Steps"));
    EXPECT_EQ(g.run()["steps"], -1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The first level of each mode and the first puzzle, with tutorials on: the tutorial replaces the
// countdown, holds the clock while it waits and ends in an open run that takes guesses.

class ModeTutorialRun : public ::testing::TestWithParam<std::pair<const char*, int>> {};

TEST_P(ModeTutorialRun, RunsThroughAndEndsInAPlayableRun) {
    const auto [level, beaten] = GetParam();
    Game::Options o;
    o.tutorials = true;
    o.levelsBeaten = beaten;
    Game g(std::string("tut-") + std::to_string(beaten), o);
    g.play(level);
    ASSERT_TRUE(g.present(std::string("Tutorial_") + level));
    ASSERT_FALSE(g.shownPopup().is_null());
    const json waiting = g.run();
    g.wait(3);
    EXPECT_EQ(g.run(), waiting) << "the run moved while a tutorial card waited";

    // Read every card, press what is asked for.
    for (int i = 0; i < 30 && !g.run()["levelStarted"].get<bool>(); ++i) {
        const json shown = g.shownPopup();
        g.frames(15);
        if (!shown.is_null())
            ASSERT_TRUE(g.tap("**/" + shown["template"].get<std::string>() + "/Card/Buttons/OK"));
        else
            ASSERT_TRUE(g.tap("**/PreLevel/Card/Start"));
        g.frames(2);
    }
    json r = g.run();
    ASSERT_TRUE(r["levelStarted"]);
    EXPECT_FALSE(g.present(std::string("Tutorial_") + level) && g.shownPopup().is_object());
    const json lvl = g.ask("state")["level"];
    const std::string type = lvl["type"];
    const bool timed = type == "TimeTrial" || type == "TimedCheckPoints" || type == "TimedDuel";
    if (timed) {
        EXPECT_GE(r["time"].get<int>(), lvl["targetTime"].get<int>() - 1);  // the clock starts only now
    }
    ASSERT_TRUE(g.until([&] { return g.run()["playerTurn"] == 0 && !g.run()["changingTurns"].get<bool>(); }, 200));
    g.wait(2);
    if (timed) {
        EXPECT_LE(g.run()["time"].get<int>(), lvl["targetTime"].get<int>() - 3);
    }
    g.guess(Game::wrong(g.secret()));
    g.wait(3);
    r = g.run();
    EXPECT_EQ(r["tries"], 1);
    EXPECT_FALSE(r["alreadyFinished"]);
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeTutorialRun,
                         ::testing::Values(std::make_pair("LEVEL1", 1), std::make_pair("LEVEL2", 2),
                                           std::make_pair("LEVEL3", 3), std::make_pair("LEVEL4", 4),
                                           std::make_pair("LEVEL5", 5), std::make_pair("Puzzle 1", 11)));
