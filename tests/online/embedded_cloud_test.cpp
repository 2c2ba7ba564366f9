// The start-up and the cloud save end to end over the embedded service (its SQLite file on disk).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "game/meta/AchievementManager.h"
#include "clients/EmbeddedGameServices.h"
#include "clients/SignInDialog.h"
#include "engine/Prefs.h"
#include "engine/SceneManager.h"
#include "platform/Deployment.h"
#include "platform/ServiceIds.h"
#include "game/profile/SaveRequest.h"
#include "scenes/LoadingScene.h"
#include "services/ServiceTestDir.h"
#include "support/ProfileFixture.h"
#include "ui/InputField.h"
#include "ui/UiSystem.h"

namespace qv::test {
namespace {

struct EmbeddedCloud : ProfileFixture {
    qvtest::ServiceTestDir db;
    std::shared_ptr<EmbeddedGameServices> svc;
    int menus = 0;
    int64_t now = 1'700'000'000'000;

    void SetUp() override {
        ProfileFixture::SetUp();
        UiSystem::install();
        Prefs::open(dir + "/prefs.json");
        Deployment::reset();
        boot();
    }
    void TearDown() override {
        SceneManager::reset(true);
        svc.reset();
        ProfileFixture::TearDown();
    }
    // A (re)start of the app: a fresh engine, profile and client on the same folders.
    void boot() {
        Engine::reset();
        SceneManager::reset(true);
        services::ServiceCore::Options o;
        o.clock = [this] { return now++; };
        svc = std::make_shared<EmbeddedGameServices>(db.path(), o, contentPath());
        GameServices::setInstance(svc);
        auto* obj = GameObject::create("Player");
        player = obj->addComponent<Player>();
        GameObject::dontDestroyOnLoad(obj);
        pg = PlayGame::get();
        SceneManager::registerScene("Loading", [] { buildLoadingScene(ScreenContext()); });
        SceneManager::registerScene("MainMenu", [this] {
            ++menus;
            GameObject::create("MainMenuRoot");
        });
    }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) Engine::get().frame(16667);
    }
    // Loading until the menu; answers the first-start dialog with `name` when it shows.
    void startUp(const std::string& name = "Ada") {
        const int before = menus;
        SceneManager::loadScene("Loading");
        for (int i = 0; i < 30 && menus == before; ++i) {
            frames();
            if (auto* d = SignInDialog::current()) {
                d->playerName->setText(name);
                UiSystem::layout();
                ASSERT_TRUE(UiSystem::tapElement(GameObject::find("SignInDialog")->findChild("Card/SignInOk")));
            }
        }
        ASSERT_EQ(menus, before + 1);
        frames(3);  // the completions of the save requests of the merge
    }
    std::string account() const { return svc->currentUser().value().id; }
    // The cloud copy as stored, decoded.
    std::optional<PlayerData> cloud() {
        auto opened = svc->core()->saves().open(account(), PlayGame::SAVE_NAME);
        if (!opened.ok()) return std::nullopt;
        return Player::byteToPlayerData(opened.value.original.data);
    }
    void commitCloud(int64_t basedOn, const PlayerData& d) {
        svc->core()->saves().open(account(), PlayGame::SAVE_NAME);
        svc->core()->saves().commit(account(), PlayGame::SAVE_NAME, basedOn, bytes(d));
    }
    std::string name() const { return svc->currentUser().value().email; }
};

TEST_F(EmbeddedCloud, DeviceNewerAndCloudNewer) {
    startUp();  // first start: makes the account, an empty cloud copy
    const std::string me = name();
    struct Case {
        const char* what;
        int64_t deviceSeed, cloudSeed;
        int32_t deviceCoins, cloudCoins, expectCoins;
    };
    const Case cases[] = {
        {"device newer", 9, 4, 111, 222, 111},
        {"cloud newer", 4, 9, 111, 222, 222},
        {"equal: the device copy", 6, 6, 111, 222, 111},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boot();
        frames();
        svc->signIn([](bool) {});
        frames(2);
        auto opened = svc->core()->saves().open(account(), PlayGame::SAVE_NAME);
        commitCloud(opened.value.original.meta.version, record(c.cloudSeed, c.cloudCoins, me));
        ASSERT_TRUE(SaveFile::write(file(), record(c.deviceSeed, c.deviceCoins, me)));
        startUp();
        EXPECT_EQ(player->coins(), c.expectCoins);
        EXPECT_EQ(fileRecord().value().coins, c.expectCoins);
        // From now on a save request reaches the cloud with the same bytes as the file.
        player->addCoins(1);
        frames(4);
        ASSERT_TRUE(cloud());
        EXPECT_EQ(cloud()->coins, c.expectCoins + 1);
        EXPECT_EQ(cloud()->seed, fileRecord()->seed);
    }
}

TEST_F(EmbeddedCloud, ConflictKeepsTheHigherCounterWhicheverSideIsOriginal) {
    startUp();
    const std::string me = name();
    for (bool higherIsOriginal : {true, false}) {
        SCOPED_TRACE(higherIsOriginal ? "higher is the stored copy" : "higher is the unmerged copy");
        boot();
        frames();
        svc->signIn([](bool) {});
        frames(2);
        const int64_t v = svc->core()->saves().open(account(), PlayGame::SAVE_NAME).value.original.meta.version;
        commitCloud(v, record(higherIsOriginal ? 9 : 7, higherIsOriginal ? 900 : 700, me));
        commitCloud(v, record(higherIsOriginal ? 7 : 9, higherIsOriginal ? 700 : 900, me));  // stale: a conflict
        ASSERT_TRUE(svc->core()->saves().open(account(), PlayGame::SAVE_NAME).value.conflict());
        ASSERT_TRUE(SaveFile::write(file(), record(1, 5, me)));
        startUp();
        EXPECT_EQ(player->coins(), 900);
        EXPECT_FALSE(svc->core()->saves().open(account(), PlayGame::SAVE_NAME).value.conflict());
        EXPECT_EQ(cloud()->seed, 9);
    }
}

TEST_F(EmbeddedCloud, AnotherAccountsDeviceFileIsResetAndTheCloudCopyTakesOver) {
    startUp();
    const std::string me = name();
    boot();
    frames();
    svc->signIn([](bool) {});
    frames(2);
    const int64_t v = svc->core()->saves().open(account(), PlayGame::SAVE_NAME).value.original.meta.version;
    commitCloud(v, record(3, 444, me));
    ASSERT_TRUE(SaveFile::write(file(), record(50, 9999, "someone-else@example.org")));
    startUp();
    EXPECT_EQ(player->coins(), 444);  // not the other account's 9999, though its counter was higher
    EXPECT_EQ(player->playerName(), me);
    EXPECT_FALSE(pg->isNewUser);
    EXPECT_EQ(fileRecord()->name, me);
}

TEST_F(EmbeddedCloud, RestartKeepsProfileAchievementsAndLeaderboard) {
    startUp("Ada");
    // The tutorial level won on a level screen.
    auto* lc = GameObject::create("LevelControl")->addComponent<LevelControl>();
    frames();
    ASSERT_TRUE(lc->gameObject()->getComponent<AchievementManager>());
    player->setCompletedLevels({5000});
    player->setCoins(137);
    player->updateScore(true);
    lc->levelFinishedCallback.invoke(0, LevelType::Tutorial, 3, 40, 5, false, false, -1, -1);
    SaveRequest::SaveData();
    frames(4);
    pg->OnApplicationQuit();
    EXPECT_FALSE(svc->isSignedIn());

    boot();  // the next start: no dialog, same account
    startUp("never asked");
    EXPECT_EQ(player->coins(), 137);
    EXPECT_EQ(player->completedLevels(), (std::vector<int64_t>{5000}));
    auto list = svc->core()->achievements().list(account());
    ASSERT_TRUE(list.ok());
    bool quick = false;
    for (const auto& a : list.value) quick |= a.def.id == ServiceIds::achievement_quick_learner && a.unlocked;
    EXPECT_TRUE(quick);
    auto entry = svc->core()->leaderboards().playerEntry(ServiceIds::leaderboard_leaderboard, account());
    ASSERT_TRUE(entry.ok());
    EXPECT_EQ(entry.value.score, 5000);
    EXPECT_EQ(svc->currentUser()->name, "Ada");
}

}  // namespace
}  // namespace qv::test
