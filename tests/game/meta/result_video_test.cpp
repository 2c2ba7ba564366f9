// The result card's coins video: the bonus label changes once, by the video's coins.
#include <optional>

#include "clients/SimulatedAds.h"
#include "game/meta/AdmobAdsManager.h"
#include "fakes/SaveRecorder.h"
#include "support/LevelFixture.h"
#include "ui/Text.h"

namespace qv::test {
namespace {

struct ResultVideo : LevelFixture {
    std::shared_ptr<SimulatedAds> ads = std::make_shared<SimulatedAds>();
    int saves = 0;
    std::optional<SaveRecorder> saveRecorder;
    void SetUp() override {
        LevelFixture::SetUp();
        AdsClient::setInstance(ads);
        saveRecorder.emplace([this] { ++saves; });
    }
    void TearDown() override {
        AdsClient::setInstance(nullptr);
        saveRecorder.reset();
        LevelFixture::TearDown();
    }
    static std::string text(GameObject* o) {
        auto* t = o ? o->getComponentInChildren<Text>(true) : nullptr;
        return t ? t->text() : "<none>";
    }
    // Wins a first completion of LEVEL11 and waits for the result card.
    GameObject* win() {
        Player::instance()->completedLevels.assign(11, 5000);
        LevelManager::nextLevel(11);
        load();
        openPlay();
        control()->runForTesting().digitsGuessed[0] = LevelManager::currentLevel->numberLen;
        frame();
        advance(6.5);
        return GameObject::find("SuccessPanel");
    }
};

TEST_F(ResultVideo, ACoinsVideoAddsItsCoinsToTheBonusLabelOnce) {
    AdmobAdsManager::AdRewarded = 7;  // a video on an earlier result card is not this card's
    GameObject* panel = win();
    ASSERT_TRUE(panel);
    const int bonus = control()->run().bonus;
    ASSERT_GT(bonus, 0);
    GameObject* label = panel->findChild("Card/BonusRow/Bonus");
    GameObject* watch = panel->findChild("Card/WatchAdCoins");
    ASSERT_TRUE(watch);
    advance(0.1);
    EXPECT_EQ(text(label), "+" + std::to_string(bonus));
    EXPECT_EQ(text(watch), "Watch now");
    const int coins = Player::instance()->coins;
    const int savesBefore = saves;
    ASSERT_TRUE(UiSystem::tapElement(watch));
    frame();
    advance(SimulatedAds::kVideoSeconds + 0.1);
    ASSERT_TRUE(tap("CloseAd"));
    frames(2);
    EXPECT_EQ(text(label), "+" + std::to_string(bonus + 10));
    EXPECT_EQ(Player::instance()->coins, coins + 10);
    EXPECT_EQ(saves, savesBefore + 1);
    advance(0.1);
    EXPECT_EQ(text(watch), "NO ADS AVAILABLE");
    EXPECT_FALSE(UiSystem::tapElement(watch));
    AdmobAdsManager::GiveAdReward(RewardType::Coins, 20);  // any later grant leaves the label alone
    frames(2);
    EXPECT_EQ(text(label), "+" + std::to_string(bonus + 10));
    EXPECT_TRUE(panel->findChild("Card/BonusEffect")->activeSelf());
}

TEST_F(ResultVideo, WithNoVideoReadyTheCardSaysSo) {
    ads->rewardedReady = false;
    GameObject* panel = win();
    ASSERT_TRUE(panel);
    advance(0.1);
    EXPECT_EQ(text(panel->findChild("Card/WatchAdCoins")), "NO ADS AVAILABLE");
    EXPECT_FALSE(UiSystem::tapElement(panel->findChild("Card/WatchAdCoins")));
}

}  // namespace
}  // namespace qv::test
