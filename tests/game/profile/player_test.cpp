#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <set>

#include "fakes/RecordingGameServices.h"
#include "engine/Engine.h"
#include "engine/SceneManager.h"
#include "platform/ServiceIds.h"
#include "game/profile/Player.h"
#include "game/rules/LevelManager.h"

namespace qv {
namespace {

struct AiProfile : Player {
    bool isAi() const override { return true; }
};

struct PlayerTest : ::testing::Test {
    std::shared_ptr<RecordingGameServices> gs = std::make_shared<RecordingGameServices>();
    void SetUp() override {
        Engine::reset();
        levelManager().reset();
        GameServices::setInstance(gs);
    }
    void TearDown() override {
        GameServices::setInstance(nullptr);
        Engine::reset();
        levelManager().reset();
    }
    static Player* makeProfile(const char* name = "Profile") { return GameObject::create(name)->addComponent<Player>(); }
    void frame() { Engine::get().frame(16667); }
};

TEST_F(PlayerTest, FreshProfileDefaults) {
    Player* p = makeProfile();
    EXPECT_EQ(p->coins(), 0);  // before set-up everything is empty but the first-run flags
    EXPECT_TRUE(p->firstTime());
    EXPECT_EQ(p->modesFirst(), std::vector<bool>(4, false));
    p->setModesFirst({false, false, true, false});
    p->setMedals(4);
    p->setCompletedLevels({1, 900});
    p->SetupPlayer();
    EXPECT_EQ(p->coins(), 100);
    EXPECT_EQ(p->abilities(), (std::vector<int32_t>{2, 2, 2, 2, 2}));
    EXPECT_TRUE(p->completedLevels().empty());
    EXPECT_TRUE(p->completedPuzzles().empty());
    EXPECT_EQ(p->score(), 0);
    EXPECT_EQ(p->medals(), 0);
    EXPECT_EQ(p->progressMade(), 0);
    EXPECT_TRUE(p->modesFirst()[2]);  // set-up leaves the per-mode flags alone
}

TEST_F(PlayerTest, NameIsAFreshGuidUnlessSignedIn) {
    Player* p = makeProfile();
    auto isGuid = [](const std::string& s) {
        if (s.size() != 36) return false;
        for (size_t i = 0; i < s.size(); ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i])) || std::isupper(s[i])) return false;
        }
        return true;
    };
    std::set<std::string> names;
    for (int i = 0; i < 5; ++i) {
        p->SetupPlayer();
        EXPECT_EQ(p->playerName().size(), 36u);
        EXPECT_TRUE(isGuid(p->playerName())) << p->playerName();
        names.insert(p->playerName());
    }
    EXPECT_EQ(names.size(), 5u);

    gs->signedIn = true;
    gs->user = {"Ann", "id-42", "ann@example.org", ""};
    p->SetupPlayer();
    EXPECT_EQ(p->playerName(), "ann@example.org");
    gs->user.email.clear();
    p->SetupPlayer();
    EXPECT_EQ(p->playerName(), "id-42");
}

TEST_F(PlayerTest, CompletionAppendsOnlyTheNextLevelOrPuzzle) {
    Player* p = makeProfile();
    p->SetupPlayer();
    EXPECT_FALSE(p->levelCompleted(0));
    EXPECT_EQ(p->completedLevels(), std::vector<int64_t>{1});
    EXPECT_TRUE(p->levelCompleted(0));
    EXPECT_EQ(p->completedLevels().size(), 1u);
    p->setCompletedLevels({5000, 6000, 7000});
    EXPECT_TRUE(p->levelCompleted(5));
    EXPECT_TRUE(p->levelCompleted(-1));
    EXPECT_EQ(p->completedLevels().size(), 3u);
    EXPECT_FALSE(p->levelCompleted(3));

    EXPECT_TRUE(p->puzzleCompleted(0));
    EXPECT_TRUE(p->puzzleCompleted(2));
    EXPECT_FALSE(p->puzzleCompleted(1));
    EXPECT_EQ(p->completedPuzzles(), std::vector<int64_t>{1});
    EXPECT_TRUE(p->puzzleCompleted(1));
    EXPECT_FALSE(p->puzzleCompleted(2));
}

TEST_F(PlayerTest, TotalScoreSkipsPlaceholdersAndReportsOnlyANewBest) {
    Player* p = makeProfile();
    p->setCompletedLevels({1, 5000, 0});
    p->setCompletedPuzzles({3});
    p->updateScore(false);
    EXPECT_EQ(p->score(), 5003);
    gs->deliver();
    EXPECT_TRUE(gs->calls.empty());

    auto entries = p->completedLevels();
    entries.insert(entries.end(), {3000000000, 3000000000});  // larger than 32 bits can sum
    p->setCompletedLevels(entries);
    p->updateScore(true);
    EXPECT_EQ(p->score(), 6000005003);
    EXPECT_EQ(gs->calls, (std::vector<RecordingGameServices::Call>{
                             {"submitScore", ServiceIds::leaderboard_leaderboard, 6000005003}}));

    GameServices::setInstance(nullptr);  // no client: the total still updates
    p->setCompletedPuzzles({});
    p->updateScore(true);
    EXPECT_EQ(p->score(), 6000005000);
}

TEST_F(PlayerTest, FirstProfileWinsAndSurvivesLoadsAndTheComputersProfileStaysApart) {
    SceneManager::registerScene("Next", [] {
        GameObject::create("LaterProfile")->addComponent<Player>();
        GameObject::create("Computer")->addComponent<AiProfile>();
    });
    Player* first = makeProfile();
    ASSERT_EQ(Player::instance(), first);
    frame();

    SceneManager::loadScene("Next");
    frame();
    frame();
    EXPECT_EQ(Player::instance(), first);
    EXPECT_EQ(GameObject::find("LaterProfile"), nullptr);
    GameObject* computer = GameObject::find("Computer");
    ASSERT_NE(computer, nullptr);
    EXPECT_NE(computer->getComponent<AiProfile>(), nullptr);

    // A computer profile made first never takes the field either.
    Engine::reset();
    EXPECT_FALSE(Player::instance());
    GameObject::create("Computer")->addComponent<AiProfile>();
    EXPECT_FALSE(Player::instance());
    Player* p = makeProfile();
    EXPECT_EQ(Player::instance(), p);
}

TEST_F(PlayerTest, SaveRecordRoundTrip) {
    Player* p = makeProfile();
    p->SetupPlayer();
    p->setProgressMade(12);
    p->setMedals(3);
    p->setOnlineGames(9);
    p->setCoins(250);
    p->setFirstTime(false);
    p->setModesFirst({true, false, true, false});
    p->setAbilities({0, 1, 2, 3, 4});
    p->setCompletedLevels({24000, 1});
    p->setCompletedPuzzles({15000});
    p->updateScore(false);  // 24000 + 15000
    const PlayerData d = p->toData();
    EXPECT_EQ(d.seed, 12);
    EXPECT_EQ(d.name, p->playerName());
    EXPECT_EQ(d.abilities, p->abilities());

    Player* q = GameObject::create("Other")->addComponent<AiProfile>();
    q->fromData(d);
    EXPECT_EQ(q->toData(), d);

    PlayerData old = d;
    old.name.reset();
    old.completedPuzzles.reset();
    old.modesFirst.reset();
    q->fromData(old);
    EXPECT_EQ(q->playerName(), "");
    EXPECT_TRUE(q->completedPuzzles().empty());
    EXPECT_EQ(q->modesFirst(), p->modesFirst());
}

}  // namespace
}  // namespace qv
