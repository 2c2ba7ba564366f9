// A newcomer's first day through the real binary: the whole start-up path on a fresh data folder, the tutorial
// level won from the level select, and a second start on the same folder that signs in at once and keeps
// the profile, the achievement and the leaderboard entry.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "support/GamePlayer.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

using nlohmann::json;
using qvtest::Subprocess;

namespace {

namespace fs = std::filesystem;

// Bounds for polling: each poll advances half a second of game time.
constexpr int kPolls = 40;

class Session {
public:
    explicit Session(const std::string& dir)
        : p_(std::make_unique<Subprocess>(
              std::vector<std::string>{QORVEX_BIN, "--headless", "--data-dir", dir, "--seed", "5"})) {
        // Every start of the story falls on one calendar day, whenever the test runs, so the daily reward
        // comes exactly once.
        EXPECT_TRUE(ask("today 2026-12-22").value("ok", false));
    }
    ~Session() {
        if (p_) quit();
    }

    json ask(const std::string& cmd) { return qvtest::askGame(*p_, cmd); }
    std::string scene() { return ask("scene").value("scene", std::string()); }
    bool present(const std::string& name) {
        const json a = ask("find " + name);
        return a.contains("paths") && !a["paths"].empty();
    }
    bool tap(const std::string& path) { return ask("tap " + path).value("handled", false); }
    std::string text(const std::string& path) { return ask("text " + path).value("text", std::string("<none>")); }
    json profile() { return ask("state")["profile"]; }
    void poll() { ask("frames 30"); }

    // Polls until the scene is `name`; false after the bound.
    bool untilScene(const std::string& name, int polls = kPolls) {
        for (int i = 0; i < polls; ++i) {
            if (scene() == name) return true;
            poll();
        }
        return scene() == name;
    }
    // Polls until an element named `name` is on show.
    bool untilPresent(const std::string& name, int polls = kPolls) {
        for (int i = 0; i < polls; ++i) {
            if (present(name)) return true;
            poll();
        }
        return present(name);
    }
    // Taps `path` until it takes the touch (a button that unlocks after a countdown or a draw).
    bool tapWhenReady(const std::string& path, int polls = kPolls) {
        for (int i = 0; i < polls; ++i) {
            if (ask("tap " + path).value("handled", false)) return true;
            poll();
        }
        return false;
    }
    // The main menu's popups: the daily reward (claimed once its draw is over) and the rate prompt.
    void answerMenuPopups() {
        for (int i = 0; i < kPolls; ++i) {
            if (present("Claim reward")) tap("**/Claim reward");
            else if (present("RateUS Popup")) tap("**/RateUS Popup/Card/Buttons/LATER");
            else return;
            poll();
        }
        ADD_FAILURE() << "the main menu's popups did not close";
    }

    int quit() {
        EXPECT_TRUE(ask("quit").value("ok", false));
        const int rc = p_->wait();
        p_.reset();
        return rc;
    }

private:
    std::unique_ptr<Subprocess> p_;
};


}  // namespace

TEST(Newcomer, FirstStartToAWonTutorialAndBackAgain) {
    const qvtest::TempDir data("newcomer");
    json wonProfile;
    {
        Session g(data.path());
        // The consent card comes first on a fresh folder.
        ASSERT_EQ(g.scene(), "Start");
        ASSERT_TRUE(g.untilPresent("ConsentDialog"));
        ASSERT_TRUE(g.tap("**/Done"));

        // The title: a key skips the intro, and once the title is in a key leaves.
        ASSERT_TRUE(g.untilScene("LandingPage"));
        g.ask("key any");
        g.poll();
        g.poll();  // past the 0.6 s fade
        g.ask("key any");
        for (int i = 0; i < kPolls && g.scene() == "LandingPage"; ++i) g.poll();

        // The advert break: its interstitial closes with CloseAd once the countdown allows it.
        ASSERT_EQ(g.scene(), "AdBreak");
        ASSERT_TRUE(g.untilPresent("Interstitial"));
        ASSERT_TRUE(g.tapWhenReady("**/CloseAd"));

        // First start: the sign-in dialog on the loading screen.
        ASSERT_TRUE(g.untilScene("Loading"));
        ASSERT_TRUE(g.untilPresent("SignInDialog"));
        EXPECT_TRUE(g.ask("set **/PlayerName Alice").value("handled", false));
        ASSERT_TRUE(g.tap("**/SignInOk"));

        // The main menu with the first daily reward: claimable once its draw is over.
        ASSERT_TRUE(g.untilScene("MainMenu"));
        ASSERT_TRUE(g.untilPresent("DailyRewards"));
        ASSERT_TRUE(g.tapWhenReady("**/Claim reward"));
        g.answerMenuPopups();
        // The profile belongs to the signed-in account: its e-mail, a local one when none was given.
        const json fresh = g.profile();
        EXPECT_TRUE(fresh["playerName"].get<std::string>().ends_with("@local.qorvex")) << fresh["playerName"];
        EXPECT_TRUE(fresh["completedLevels"].empty());

        // PLAY, the tutorial tile, and through the between-levels break and the loading screen.
        ASSERT_TRUE(g.tap("**/Play"));
        ASSERT_TRUE(g.untilScene("LevelsMenu"));
        ASSERT_TRUE(g.tapWhenReady("**/Level0"));
        std::set<std::string> seen;
        for (int i = 0; i < kPolls; ++i) {
            const std::string s = g.scene();
            seen.insert(s);
            if (s == "LevelScene") break;
            if (s == "AdBreakBetweenLevels" && g.present("CloseAd")) g.tap("**/CloseAd");
            g.ask("frames 2");  // the loading screen lasts only a few frames
        }
        ASSERT_EQ(g.scene(), "LevelScene");
        EXPECT_TRUE(seen.count("LoadingLevel") || seen.count("AdBreakBetweenLevels")) << "straight into the level";
        EXPECT_EQ(g.ask("state")["level"]["levelName"], "LEVEL0");

        // The tutorial's first card; SKIP ends the tutorial, then START opens play.
        ASSERT_TRUE(g.untilPresent("Tutorial_LEVEL0"));
        ASSERT_TRUE(g.untilPresent("TutorialPopup"));
        ASSERT_TRUE(g.tap("**/TutorialPopup/Card/Buttons/SKIP"));
        g.poll();
        EXPECT_FALSE(g.present("TutorialPopup"));
        if (g.present("Start")) {
            ASSERT_TRUE(g.tap("**/PreLevel/Card/Start"));
        }
        for (int i = 0; i < kPolls && !g.ask("state")["run"].value("levelStarted", false); ++i) g.poll();
        ASSERT_TRUE(g.ask("state")["run"].value("levelStarted", false));

        const json typed = g.ask("type 24");
        EXPECT_EQ(typed["handled"], json::array({true, true})) << typed.dump();
        ASSERT_TRUE(g.tapWhenReady("**/Check", 5));
        ASSERT_TRUE(g.untilPresent("SuccessPanel"));
        ASSERT_TRUE(g.tapWhenReady("**/SuccessPanel/Card/Buttons/Home"));

        // Back home: LEVEL0 booked, coins won, and the wallet shows them.
        for (int i = 0; i < kPolls && g.scene() != "MainMenu"; ++i) {
            if (g.present("CloseAd")) g.tap("**/CloseAd");
            g.poll();
        }
        ASSERT_EQ(g.scene(), "MainMenu");
        g.answerMenuPopups();
        wonProfile = g.profile();
        ASSERT_FALSE(wonProfile["completedLevels"].empty()) << wonProfile.dump();
        EXPECT_GT(wonProfile["completedLevels"][0].get<int>(), 0);
        EXPECT_EQ(wonProfile["completedLevels"].size(), 1u);
        EXPECT_GT(wonProfile["coins"].get<int>(), 100);
        EXPECT_GT(wonProfile["coins"].get<int>(), fresh["coins"].get<int>()) << "no coins for the win";
        EXPECT_EQ(g.text("MainMenu/Wallet/Coins/Value"), std::to_string(wonProfile["coins"].get<int>()));
        EXPECT_EQ(g.quit(), 0);
    }

    // Again on the same folder: answer what comes up; the account is known, so no sign-in dialog.
    Session g(data.path());
    bool loadingReached = false, signInShown = false;
    std::vector<std::string> path;
    for (int i = 0; i < 600; ++i) {
        const std::string s = g.scene();
        if (path.empty() || path.back() != s) path.push_back(s);
        if (s == "MainMenu") break;
        loadingReached = loadingReached || s == "Loading";
        if (g.present("SignInDialog")) {
            signInShown = true;
            break;
        }
        if (s == "Start" && g.present("ConsentDialog")) g.tap("**/Done");
        else if (s == "LandingPage") g.ask("key any");
        else if (g.present("CloseAd")) g.tap("**/CloseAd");
        g.ask("frames 2");  // finer than a poll: the loading screen of a known account lasts a few frames
    }
    std::string trail;
    for (auto& s : path) trail += s + " ";
    EXPECT_FALSE(signInShown) << "the second start asked for a sign-in again: " << trail;
    ASSERT_EQ(g.scene(), "MainMenu") << trail;
    EXPECT_EQ(path.front(), "Start") << trail;
    EXPECT_TRUE(loadingReached) << trail;
    EXPECT_FALSE(g.present("SignInDialog"));
    g.answerMenuPopups();

    const json again = g.profile();
    EXPECT_EQ(again["playerName"], wonProfile["playerName"]);
    EXPECT_EQ(again["completedLevels"], wonProfile["completedLevels"]);
    EXPECT_EQ(again["coins"], wonProfile["coins"]);
    EXPECT_EQ(g.text("MainMenu/Wallet/Coins/Value"), std::to_string(again["coins"].get<int>()));

    // The achievements view: the tutorial's achievement unlocked (a check mark on its row). The tutorial
    // handed the player a first-guess win of a 2-digit level in no time: that earns no speed or luck.
    ASSERT_TRUE(g.tap("**/Achievements"));
    ASSERT_TRUE(g.untilPresent("AchievementsView"));
    EXPECT_EQ(g.text("AchievementsView/Card/Summary"), "1 of 14 unlocked");
    const std::string rows = "AchievementsView/Card/Scroll/Achievements/";
    EXPECT_EQ(g.text(rows + "achievement_quick_learner/Title"), "Quick Learner");
    EXPECT_TRUE(g.ask("tree " + rows + "achievement_quick_learner/Done").value("ok", false)) << "not shown unlocked";
    for (const char* id : {"achievement_lucky_guess", "achievement_lightning_speed", "achievement_knock_out",
                           "achievement_faster_than_time"})
        EXPECT_FALSE(g.ask("tree " + rows + id + "/Done").value("ok", true)) << id << " shown unlocked";
    ASSERT_TRUE(g.tapWhenReady("AchievementsView/Card/CloseView"));
    g.poll();
    EXPECT_FALSE(g.present("AchievementsView"));

    // The score board: the player's own line at the top, with the profile's score.
    ASSERT_TRUE(g.tap("**/Leaderboards"));
    ASSERT_TRUE(g.untilPresent("LeaderboardView"));
    EXPECT_EQ(g.text("LeaderboardView/Card/Entries/Row1/Name"), "Alice (you)");
    EXPECT_EQ(g.text("LeaderboardView/Card/Entries/Row1/Score"), std::to_string(again["score"].get<int>()));
    EXPECT_GT(again["score"].get<int>(), 0);
    ASSERT_TRUE(g.tapWhenReady("LeaderboardView/Card/CloseView"));
    EXPECT_EQ(g.quit(), 0);
}
