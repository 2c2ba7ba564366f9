#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "support/GamePlayer.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

using nlohmann::json;
using qvtest::Subprocess;

namespace {
json ask(Subprocess& p, const std::string& cmd) { return qvtest::askGame(p, cmd); }

// The start-up path of a first run: the consent card, the title (its intro skipped with a key), the
// advert break, the sign-in of the loading screen, and on to the main menu.
void toMainMenu(Subprocess& p) {
    ask(p, "frames 2");
    EXPECT_TRUE(ask(p, "tap **/Done")["handled"]);
    ask(p, "frames 2");
    EXPECT_EQ(ask(p, "scene")["scene"], "LandingPage");
    ask(p, "key any");  // skips the intro
    ask(p, "wait 1");   // the title fades in
    ask(p, "key any");
    ask(p, "wait 1.1");
    if (ask(p, "scene")["scene"] == "AdBreak") {
        ask(p, "tap **/CloseAd");
        ask(p, "frames 3");
    }
    if (ask(p, "scene")["scene"] == "Loading") {
        ask(p, "set **/PlayerName Ann");
        ask(p, "tap **/SignInOk");
    }
    for (int i = 0; i < 20 && ask(p, "scene")["scene"] != "MainMenu"; ++i) ask(p, "frames 5");
    EXPECT_EQ(ask(p, "scene")["scene"], "MainMenu");
    // A first visit offers the daily reward: let its draw finish and claim it.
    for (int i = 0; i < 20 && !ask(p, "find Claim reward")["paths"].empty(); ++i) {
        ask(p, "wait 1");
        ask(p, "tap **/Claim reward");
    }
    ask(p, "frames 30");
}
}  // namespace

TEST(AutomationScenario, HeadlessProcessAnswersEveryCommandWithOneJsonLine) {
    const qvtest::TempDir dataDir("auto");
    const std::string& data = dataDir.path();
    Subprocess p({QORVEX_BIN, "--headless", "--data-dir", data, "--seed", "7"});

    EXPECT_EQ(ask(p, "scene")["scene"], "Start");
    const double t0 = ask(p, "wait 0")["time"];
    const json w = ask(p, "wait 1.5");
    EXPECT_TRUE(w["ok"]);
    EXPECT_NEAR(w["time"].get<double>() - t0, 1.5, 1e-9);

    const json unknown = ask(p, "frobnicate 3");
    EXPECT_FALSE(unknown["ok"]);
    EXPECT_NE(unknown["error"].get<std::string>().find("unknown command"), std::string::npos);
    const json missing = ask(p, "tap **/NoSuchButton");
    EXPECT_FALSE(missing["ok"]);
    EXPECT_FALSE(ask(p, "wait soon")["ok"]);
    EXPECT_FALSE(ask(p, "frames -2")["ok"]);
    for (const char* bad : {"today", "today 2026-02-30", "today 22.12.2026", "today 2026-1-5"})
        EXPECT_FALSE(ask(p, bad)["ok"]) << bad;
    EXPECT_EQ(ask(p, "today 2028-02-29")["today"], "2028-02-29");

    // Still running after the errors: through the start-up to the menu, then PLAY to the level select.
    toMainMenu(p);
    EXPECT_TRUE(ask(p, "tap **/Play")["handled"]);
    ask(p, "frames 2");
    EXPECT_EQ(ask(p, "scene")["scene"], "LevelsMenu");
    // A new profile: the defaults, with only the tutorial level open.
    const json st = ask(p, "state");
    EXPECT_EQ(st["profile"]["coins"], 100);
    EXPECT_EQ(st["profile"]["completedLevels"].size(), 0u);
    EXPECT_TRUE(ask(p, "tap **/Level0")["handled"]);
    ask(p, "frames 3");
    // The first level of a run comes with the between-levels advert.
    if (ask(p, "scene")["scene"] == "AdBreakBetweenLevels") {
        EXPECT_TRUE(ask(p, "tap **/CloseAd")["handled"]);
    }
    ask(p, "frames 10");  // through the advert break and the loading screen
    EXPECT_EQ(ask(p, "scene")["scene"], "LevelScene");
    EXPECT_EQ(ask(p, "state")["level"]["type"], "Tutorial");
    // Back over the tutorial's cards reads on, a card a press; with none left, twice leaves the level.
    const size_t cards = ask(p, "popups")["popups"].size();
    EXPECT_GT(cards, 1u);
    for (size_t i = 0; i < cards; ++i) {
        EXPECT_EQ(ask(p, "popups")["popups"].size(), cards - i);
        ask(p, "key back");
    }
    EXPECT_TRUE(ask(p, "popups")["popups"].empty());
    EXPECT_EQ(ask(p, "scene")["scene"], "LevelScene");
    ask(p, "key back");
    ask(p, "key back");
    ask(p, "frames 2");
    EXPECT_EQ(ask(p, "scene")["scene"], "LevelsMenu");
    // A disabled control can't be pressed: a new profile's puzzle tab.
    EXPECT_FALSE(ask(p, "tap **/PuzzleTab")["handled"]);
    ask(p, "key back");
    ask(p, "frames 2");
    EXPECT_EQ(ask(p, "scene")["scene"], "MainMenu");

    const json tree = ask(p, "tree MainMenu/Play");
    EXPECT_EQ(tree["tree"]["kind"], "KitButton");
    EXPECT_EQ(tree["tree"]["rect"].size(), 4u);
    EXPECT_EQ(ask(p, "find Play")["paths"][0], "MainMenu/Play");
    EXPECT_EQ(ask(p, "text MainMenu/Play")["text"], "PLAY");
    EXPECT_TRUE(ask(p, "state")["run"].is_null());
    EXPECT_FALSE(ask(p, "screenshot /tmp/x.png")["ok"]);  // headless has no renderer
    EXPECT_TRUE(ask(p, "quit")["ok"]);
    EXPECT_EQ(p.wait(), 0);
}

// The game's own quit (the back key on the title, and on the main menu with no screen to go back to) ends
// an automation run as it closes a window: the command answers, nothing more is read, exit code 0.
TEST(AutomationScenario, TheGamesOwnQuitEndsTheRunWithExitCodeZero) {
    std::vector<std::string> modes = {"--headless"};
#ifdef QORVEX_OFFSCREEN
    modes.push_back("--offscreen");
#endif
    for (const std::string& mode : modes)
        for (const std::string screen : {"LandingPage", "MainMenu"}) {
            SCOPED_TRACE(mode + " on " + screen);
            const qvtest::TempDir data("quit");
            Subprocess p({QORVEX_BIN, mode, "--data-dir", data.path(), "--seed", "7"});
            if (screen == "MainMenu") {
                toMainMenu(p);
            } else {
                ask(p, "frames 2");
                ask(p, "tap **/Done");
                ask(p, "frames 2");
            }
            ASSERT_EQ(ask(p, "scene")["scene"], screen);
            EXPECT_TRUE(ask(p, "key back")["ok"]);
            p.send("scene");
            EXPECT_EQ(p.readLine(5000), "") << "a command was read after the game quit";
            p.closeInput();
            EXPECT_EQ(p.wait(), 0);
        }
}

// The back key over a popup answers the popup and goes no further, through the automation's back and the
// window's Escape alike: on the main menu, whose own back quits, the rating request closes as LATER would
// and the game runs on; the next back quits as before.
TEST(AutomationScenario, TheBackKeyOverAPopupAnswersItAndNeverQuits) {
    for (const std::string key : {"key back", "key Escape"}) {
        SCOPED_TRACE(key);
        const qvtest::TempDir dataDir("back-popup");
        const std::string& data = dataDir.path();
        std::ofstream(data + "/prefs.json") << R"({"logins": 5})";  // the rating request comes on this visit
        Subprocess p({QORVEX_BIN, "--headless", "--data-dir", data, "--seed", "7"});
        toMainMenu(p);
        ASSERT_FALSE(ask(p, "find RateUS Popup")["paths"].empty());
        EXPECT_TRUE(ask(p, key)["ok"]);
        ask(p, "frames 2");
        EXPECT_EQ(ask(p, "scene")["scene"], "MainMenu");
        EXPECT_TRUE(ask(p, "find RateUS Popup")["paths"].empty());
        EXPECT_EQ(ask(p, "prefs logins")["value"], 0);  // LATER's answer: asked again after a few visits
        EXPECT_TRUE(ask(p, "popups")["popups"].empty());
        EXPECT_TRUE(ask(p, key)["ok"]);
        p.send("scene");
        EXPECT_EQ(p.readLine(5000), "") << "the main menu's back did not quit";
        p.closeInput();
        EXPECT_EQ(p.wait(), 0);
    }
}

TEST(AutomationScenario, BadOptionsExitWithCodeTwo) {
    Subprocess p({QORVEX_BIN, "--no-such-option"});
    EXPECT_EQ(p.wait(), 2);
    Subprocess r({QORVEX_BIN, "--real-clock"});  // the real clock is an automation option only
    EXPECT_EQ(r.wait(), 2);
    Subprocess q({QORVEX_BIN, "--version"});
    EXPECT_NE(q.readLine().find("qorvex"), std::string::npos);
    EXPECT_EQ(q.wait(), 0);
}

TEST(AutomationScenario, AFreshInstallStoresTheTutorialSwitchAndQuitOnTheConsentCardExitsCleanly) {
    const qvtest::TempDir dataDir("first");
    const std::string& data = dataDir.path();
    Subprocess p({QORVEX_BIN, "--headless", "--data-dir", data});
    ask(p, "frames 2");
    EXPECT_EQ(ask(p, "scene")["scene"], "Start");
    EXPECT_EQ(ask(p, "prefs TutorialStatus")["value"], 1);
    // The consent card's sequence is still waiting: quitting frees it, so a leak-checking build exits 0.
    EXPECT_TRUE(ask(p, "quit")["ok"]);
    EXPECT_EQ(p.wait(), 0);
    std::ifstream prefs(data + "/prefs.json");
    EXPECT_EQ(json::parse(prefs, nullptr, false).value("TutorialStatus", -1), 1);
}

TEST(AutomationScenario, ContentDirOptionPicksTheGameDataFolder) {
    const qvtest::TempDir dataDir("content-data"), contentDir("content");
    const std::string &data = dataDir.path(), &content = contentDir.path();
    std::filesystem::copy(QORVEX_SOURCE_CONTENT_DIR, content, std::filesystem::copy_options::recursive |
                                                                  std::filesystem::copy_options::overwrite_existing);
    std::ofstream(content + "/tutorials.json") << "{ not tutorials";
    auto tutorialComplaints = [&](std::vector<std::string> extra) {
        std::vector<std::string> argv = {QORVEX_BIN, "--headless", "--data-dir", data};
        argv.insert(argv.end(), extra.begin(), extra.end());
        Subprocess p(argv);
        int n = 0;
        const json lines = ask(p, "log")["lines"];
        for (auto& l : lines) n += l.get<std::string>().find("Tutorial content:") != std::string::npos;
        ask(p, "quit");
        EXPECT_EQ(p.wait(), 0);
        return n;
    };
    EXPECT_EQ(tutorialComplaints({}), 0);
    EXPECT_GT(tutorialComplaints({"--content-dir", content}), 0);
    Subprocess missing({QORVEX_BIN, "--headless", "--content-dir", content + "/none"});
    EXPECT_EQ(missing.wait(), 2);
}

TEST(AutomationScenario, ADamagedSaveFileIsKeptAndThePlayerIsToldAtStart) {
    const qvtest::TempDir dataDir("damaged");
    const std::string& data = dataDir.path();
    std::ofstream(data + "/prefs.json") << R"({"Consent_Ads": 0})";
    std::ofstream(data + "/QorvexData.dat") << "\x01\x02 not a record";
    Subprocess p({QORVEX_BIN, "--headless", "--data-dir", data});
    ask(p, "frames 2");
    const json popups = ask(p, "popups")["popups"];
    ASSERT_EQ(popups.size(), 1u) << popups.dump();
    EXPECT_EQ(popups[0]["template"], "OKMessagePopup");
    EXPECT_EQ(popups[0]["title"], "Save File Damaged");
    EXPECT_NE(popups[0]["message"].get<std::string>().find("cloud save"), std::string::npos);
    EXPECT_TRUE(ask(p, "tap **/OKMessagePopup/Card/Buttons/OK")["handled"]);
    ask(p, "frames 2");
    EXPECT_TRUE(ask(p, "popups")["popups"].empty());
    ask(p, "quit");
    EXPECT_EQ(p.wait(), 0);
    int kept = 0;
    for (auto& e : std::filesystem::directory_iterator(data))
        kept += e.path().filename().string().rfind("QorvexData.dat.damaged-", 0) == 0;
    EXPECT_EQ(kept, 1);
}
