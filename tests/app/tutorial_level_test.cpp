#include <gtest/gtest.h>

#include "engine/Prefs.h"
#include "app/tutorial/Tutorial.h"
#include "support/LevelFixture.h"
#include "ui/NotificationCenter.h"

namespace qv::test {
namespace {

// The tutorial level on the real level screen, played as a newcomer would: read, press what is lit.
struct TutorialLevel : LevelFixture {
    void SetUp() override {
        LevelFixture::SetUp();
        Prefs::deleteAll();  // a fresh install: tutorials on
    }
    static bool popupShown() { return !NotificationCenter::instance()->onShow().empty(); }
    static bool ok() {
        frames(15);  // the card scales in before it takes touches
        auto& shown = NotificationCenter::instance()->onShow();
        if (shown.empty()) return false;
        const bool pressed = UiSystem::tapElement(shown.front().obj->findChild("Card/Buttons/OK"));
        frame();
        return pressed;
    }
    static void readAll() {
        for (int i = 0; i < 10 && popupShown(); ++i) ASSERT_TRUE(ok());
    }
    static bool press(const std::string& name) {
        const bool pressed = tap(name);
        frame();
        return pressed;
    }
};

TEST_F(TutorialLevel, LevelZeroIsWonByFollowingTheSteps) {
    LevelManager::nextLevel(0);
    load();
    auto* t = GameObject::find("Tutorial_LEVEL0");
    ASSERT_TRUE(t);
    EXPECT_EQ(Time::timeScale(), 0);
    readAll();
    ASSERT_TRUE(press("Start"));
    EXPECT_EQ(control()->playerTurn, 0);  // no countdown in a level with a tutorial
    readAll();
    readAll();
    EXPECT_FALSE(press("N2"));
    ASSERT_TRUE(press("N4"));
    ASSERT_TRUE(press("N2"));
    readAll();
    ASSERT_TRUE(press("Check"));
    advance(3.2);
    ASSERT_TRUE(popupShown());
    EXPECT_EQ(GameObject::find("HistoryScroll")->findChild("Lines")->childCount(), 1u);
    readAll();
    ASSERT_TRUE(press("N2"));
    ASSERT_TRUE(press("N4"));
    ASSERT_TRUE(press("Check"));
    EXPECT_TRUE(t->getComponent<Tutorial>()->finished());
    EXPECT_EQ(Time::timeScale(), 1);
    EXPECT_TRUE(control()->levelStarted);  // the tutorial's end opened play
    advance(3);
    EXPECT_EQ(control()->digitsGuessed[0], 2);
    EXPECT_TRUE(control()->alreadyFinished);
}

TEST_F(TutorialLevel, SkippingLeavesAPlayableLevel) {
    LevelManager::nextLevel(0);
    load();
    frames(15);
    auto& shown = NotificationCenter::instance()->onShow();
    ASSERT_FALSE(shown.empty());
    ASSERT_TRUE(UiSystem::tapElement(shown.front().obj->findChild("Card/Buttons/SKIP")));
    frame();
    EXPECT_EQ(Time::timeScale(), 1);
    ASSERT_TRUE(press("Start"));
    type("24");
    ASSERT_TRUE(press("Check"));  // unlocked by the board's own rule: play is open, every digit typed
    advance(3);
    EXPECT_EQ(control()->digitsGuessed[0], 2);
}

}  // namespace
}  // namespace qv::test
