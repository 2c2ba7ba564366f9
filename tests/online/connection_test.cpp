#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "game/meta/RemoteSettingsManager.h"
#include "clients/FileAnalytics.h"
#include "engine/Prefs.h"
#include "engine/SceneManager.h"
#include "platform/Deployment.h"
#include "platform/ServiceIds.h"
#include "platform/ServiceReports.h"
#include "scenes/LoadingScene.h"
#include "support/ProfileFixture.h"
#include "ui/NotificationCenter.h"
#include "ui/Text.h"
#include "ui/UiSystem.h"
#include "support/TempDir.h"

namespace qv::test {
namespace {

// The start-up screen against the recording service: sign-in, the login-error popup, the cloud load.
struct Connection : ProfileFixture {
    bool menuOpened = false;
    void SetUp() override {
        ProfileFixture::SetUp();
        UiSystem::install();
        Application::clearQuit();
        Prefs::open(dir + "/prefs.json");
        Deployment::reset();
        SceneManager::registerScene("Loading", [] { buildLoadingScene(ScreenContext()); });
        SceneManager::registerScene("MainMenu", [this] {
            menuOpened = true;
            GameObject::create("MainMenuRoot");
        });
    }
    void TearDown() override {
        Application::clearQuit();
        SceneManager::reset(true);
        Deployment::reset();
        ProfileFixture::TearDown();
    }
    // Frames and the fake's completions until both are quiet.
    void run(int frames = 4) {
        for (int i = 0; i < frames; ++i) {
            Engine::get().frame(16667);
            gs->deliver();
        }
    }
    static GameObject* popupButton(const std::string& popup, const std::string& name) {
        GameObject* n = GameObject::find("Notifications");
        return n ? n->findChild(popup + "/Card/Buttons/" + name) : nullptr;
    }
    static std::string status() {
        auto* root = GameObject::find("LoadingScreen");
        auto* s = root ? root->findChild("Status") : nullptr;
        auto* t = s ? s->getComponent<Text>() : nullptr;
        return t ? t->text() : "<none>";
    }
};

TEST_F(Connection, StartUpSignsInMergesTheCloudCopyAndOpensTheMainMenu) {
    ASSERT_TRUE(SaveFile::write(file(), record(4, 321)));
    gs->user = {"Me", "id-1", "me@example.org", ""};
    gs->savedGames[PlayGame::SAVE_NAME] = bytes(record(8, 900));
    player->setCoins(5);  // the start-up resets whatever the profile held before
    SceneManager::loadScene("Loading");
    Engine::get().frame(16667);  // built at the frame's end
    Engine::get().frame(16667);  // started
    EXPECT_EQ(status(), "Signing in...");
    EXPECT_TRUE(Prefs::hasKey("MasterVolume"));  // the volumes of a first start are stored
    EXPECT_EQ(player->coins(), 321);                // the device file, before sign-in
    EXPECT_EQ(gs->callsOf("signIn").size(), 1u);
    run(1);
    EXPECT_EQ(status(), PlayGame::kLoadingCloudText);
    run();
    EXPECT_TRUE(menuOpened);
    EXPECT_EQ(player->coins(), 900);  // the cloud copy had the higher counter
    EXPECT_TRUE(PlayGame::instance()->isCloudDataLoaded);
    EXPECT_EQ(PlayGame::instance(), pg);  // the screen's connection handed over to the live one
}

TEST_F(Connection, FailedSignInShowsLoginErrorAndRetrySignsInAgain) {
    ASSERT_TRUE(Deployment::load(contentPath("deployment.json")));
    gs->signInSucceeds = false;
    gs->user = {"Me", "id-1", "me@example.org", ""};
    SceneManager::loadScene("Loading");
    run();
    auto* nc = NotificationCenter::instance();
    ASSERT_EQ(nc->onShow().size(), 1u);
    const auto& req = nc->onShow()[0].req;
    EXPECT_EQ(req.templateName, "LoginError");
    EXPECT_EQ(req.title, "Error");
    // The fake reports no user after a failed sign-in, so the id is empty.
    EXPECT_EQ(req.message,
              "Error logging in User =  Failed to login to your Qorvex account try again later or contact support at "
              "support@qorvex.app");
    EXPECT_EQ(req.buttonNames, (std::vector<std::string>{"Exit", "Retry"}));
    EXPECT_EQ(req.buttonTexts, (std::vector<std::string>{"Exit", "Retry"}));
    EXPECT_EQ(req.lifetime, -1);
    EXPECT_FALSE(menuOpened);
    EXPECT_TRUE(gs->callsOf("openSavedGame").empty());

    gs->signInSucceeds = true;
    UiSystem::layout();
    ASSERT_TRUE(UiSystem::tapElement(popupButton("LoginError", "Retry")));
    run();
    EXPECT_EQ(gs->callsOf("signIn").size(), 2u);
    EXPECT_EQ(gs->callsOf("openSavedGame").size(), 1u);
    EXPECT_TRUE(menuOpened);
    EXPECT_FALSE(Application::quitRequested());
}

TEST_F(Connection, ExitOnTheLoginErrorQuitsAndQuitSignsOutOnce) {
    gs->signInSucceeds = false;
    SceneManager::loadScene("Loading");
    run();
    UiSystem::layout();
    ASSERT_TRUE(UiSystem::tapElement(popupButton("LoginError", "Exit")));
    run(3);
    EXPECT_TRUE(Application::quitRequested());
    EXPECT_EQ(gs->callsOf("signOut").size(), 1u);
}

TEST_F(Connection, LoginErrorNamesTheDeploymentsServiceAndSupportAddress) {
    const std::string path = dir + "/deployment.json";
    std::ofstream(path) << R"({"serviceName": "Acme Games", "supportEmail": "help@acme.test",
                             "serviceIds": {"leaderboard_leaderboard": "CgkI-total"}})";
    ASSERT_TRUE(Deployment::load(path));
    EXPECT_EQ(PlayGame::loginErrorMessage("Oops."),
              "Oops. Failed to login to your Acme Games account try again later or contact support at help@acme.test");
    // Reports and screens use the deployment's identifiers; unmapped ones pass as they are.
    ServiceReports::submitScore(ServiceIds::leaderboard_leaderboard, 42);
    pg->ShowLeaderboardsUI();
    pg->ShowMedalsLeaderboard();
    pg->ShowAchievementsUI();
    EXPECT_EQ(gs->calls, (std::vector<RecordingGameServices::Call>{
                             {"submitScore", "CgkI-total", 42},
                             {"showLeaderboardUI", "CgkI-total", 0},
                             {"showLeaderboardUI", ServiceIds::leaderboard_medals_leaderboard, 0},
                             {"showAchievementsUI", "", 0}}));
    // A damaged file is refused and the defaults stay.
    std::ofstream(path) << "{ not json";
    Deployment::reset();
    EXPECT_FALSE(Deployment::load(path));
    EXPECT_EQ(Deployment::serviceName(), "Qorvex");
}

TEST_F(Connection, RemoteTuningReadsNormalAndHardWithDefaults) {
    struct Case {
        const char* what;
        std::map<std::string, int> remote;
        int normal, hard;
    };
    const Case cases[] = {
        {"both set", {{"normal", 25}, {"hard", 3}}, 25, 3},
        {"none set", {}, 18, 5},
        {"only hard", {{"hard", 9}}, 18, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Engine::reset();
        gs->remoteInts = c.remote;
        auto* m = RemoteSettingsManager::get();
        gs->deliver();
        EXPECT_EQ(m->normalAi, c.normal);
        EXPECT_EQ(m->hardAi, c.hard);
        // A second holder reads again but goes away.
        GameObject::create("Again")->addComponent<RemoteSettingsManager>();
        EXPECT_EQ(RemoteSettingsManager::instance(), m);
    }
}

TEST(FileAnalyticsTest, EachEventIsOneJsonLineWithItsParametersInOrder) {
    const qvtest::TempDir dir("analytics");
    const std::string path = dir.file("events.jsonl");
    FileAnalytics fa(path);
    fa.customEvent("LevelFinished", {{"levelnumber", std::string("LEVEL3")},
                                     {"numberlength", int64_t{3}},
                                     {"tries", int64_t{4}},
                                     {"time", 12.5},
                                     {"result", std::string("Success")}});
    fa.customEvent("LevelFinished", {{"levelnumber", std::string("bad \xff name")}});
    std::ifstream in(path);
    std::string a, b, extra;
    std::getline(in, a);
    std::getline(in, b);
    EXPECT_EQ(a, R"({"event":"LevelFinished","params":{"levelnumber":"LEVEL3","numberlength":3,"tries":4,"time":12.5,"result":"Success"}})");
    EXPECT_NE(b.find("bad"), std::string::npos);  // bad UTF-8 replaced, not thrown
    EXPECT_FALSE(std::getline(in, extra));
    FileAnalytics nowhere("/nonexistent-dir/x/analytics.jsonl");
    nowhere.customEvent("LevelFinished", {});  // logged once, no crash
}

}  // namespace
}  // namespace qv::test
