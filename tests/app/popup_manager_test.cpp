#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Time.h"
#include "game/popups/Popup.h"
#include "game/popups/PopupManager.h"
#include "game/popups/PopupTemplates.h"
#include "game/play/Tooltip.h"
#include "ui/Image.h"
#include "ui/NotificationCenter.h"
#include "ui/UiSystem.h"

namespace qv {
namespace {

struct PopupTest : ::testing::Test {
    void SetUp() override {
        Engine::reset();
        UiSystem::install();
    }
    void TearDown() override { Engine::reset(); }
    static void frames(int n = 1) {
        for (int i = 0; i < n; ++i) Engine::get().frame(16667);
    }
    static GameObject* button(const std::string& popup, const std::string& name) {
        GameObject* n = GameObject::find("Notifications");
        return n ? n->findChild(popup + "/Card/Buttons/" + name) : nullptr;
    }
};

TEST_F(PopupTest, ButtonsRunTheirOwnActionAndClose) {
    std::vector<std::string> ran;
    PopupManager::get()->showPopupWithCalbacks("RateUS Popup", "Enjoying Qorvex?", "Tell us!", {"LATER", "RATE US", "NEVER"},
                                               {"Later", "Rate us", "Never"},
                                               {[&] { ran.push_back("later"); }, [&] { ran.push_back("rate"); },
                                                [&] { ran.push_back("never"); }},
                                               -1);
    frames();
    ASSERT_TRUE(button("RateUS Popup", "RATE US"));
    EXPECT_TRUE(UiSystem::tapElement(button("RateUS Popup", "RATE US")));
    frames();
    EXPECT_EQ(ran, std::vector<std::string>{"rate"});
    EXPECT_TRUE(NotificationCenter::instance()->onShow().empty());
}

TEST_F(PopupTest, PopupsShowAtOnceEvenWithOthersWaitingInTheQueue) {
    NotificationCenter::show({"TutorialPopup", "Tutorial", "one", {"OK"}, {"OK"}, {{}}, -1, true, {}});
    NotificationCenter::show({"TutorialPopup", "Tutorial", "two", {"OK"}, {"OK"}, {{}}, -1, true, {}});
    PopupManager::get()->showPopupWithCalbacks("OKMessagePopup", "Connection Lost", "The other player left.", {"OK"}, {"OK"},
                                               {[] {}}, -1);
    auto* nc = NotificationCenter::instance();
    ASSERT_EQ(nc->onShow().size(), 2u);
    EXPECT_EQ(nc->onShow()[1].req.templateName, "OKMessagePopup");
    EXPECT_EQ(nc->queued().size(), 1u);
}

TEST_F(PopupTest, LifetimeClosesWithoutRunningAnAction) {
    bool ran = false;
    PopupManager::get()->showPopupWithCalbacks("InfoMessage", "Leaving room", "", {}, {}, {}, 2);
    PopupManager::get()->showPopupWithCalbacks("MatchInvite", "Invitation", "Play?", {"Accept", "Decline"},
                                               {"Accept", "Decline"}, {[&] { ran = true; }, [&] { ran = true; }}, -1);
    Time::setTimeScale(0);  // lifetimes run on real time
    Engine::get().advance(2.1);
    Time::setTimeScale(1);
    auto* nc = NotificationCenter::instance();
    ASSERT_EQ(nc->onShow().size(), 1u);
    EXPECT_EQ(nc->onShow()[0].req.templateName, "MatchInvite");
    EXPECT_FALSE(ran);
}

TEST_F(PopupTest, EveryTemplateHasItsOwnBadge) {
    PopupManager::get();
    std::vector<std::string> looks;
    for (const std::string& name : PopupTemplates::names()) {
        NotificationCenter::show({name, "Title", "Message", {"OK"}, {"OK"}, {{}}, -1, false, {}});
        GameObject* icon = GameObject::find("Notifications")->findChild(name + "/Card/Badge/Icon");
        ASSERT_TRUE(icon) << name;
        auto* img = icon->getComponent<Image>();
        EXPECT_FALSE(img->icon.empty()) << name;
        looks.push_back(img->icon + img->color.hex());
        NotificationCenter::closeByName(name);
    }
    // Messages of different kinds look different; the two tutorial cards share theirs.
    std::sort(looks.begin(), looks.end());
    EXPECT_EQ(std::unique(looks.begin(), looks.end()) - looks.begin(), static_cast<long>(PopupTemplates::names().size()) - 1);
}

TEST_F(PopupTest, PlainPopupListsPlaceCopiesAndIgnoreBadIndexes) {
    PopupManager* pm = PopupManager::get();
    auto* parent = GameObject::create("Screen");
    GameObject* confirm = pm->showMessage(0, parent);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->parent(), parent);
    EXPECT_FALSE(pm->showMessage(5, parent));
    EXPECT_FALSE(pm->showTutorialMessage(0, parent));
    pm->DuelTutorialPopups.push_back([](GameObject* p) { return GameObject::create("DuelTip", p); });
    EXPECT_TRUE(pm->showModeTutorialMessage(0, 0, parent));
    EXPECT_FALSE(pm->showModeTutorialMessage(7, 0, parent));
    EXPECT_FALSE(pm->showModeTutorialMessage(-1, 0, parent));
}

TEST_F(PopupTest, PlainPopupGrowsInAndItsButtonsRemoveIt) {
    auto* parent = GameObject::create("Screen");
    GameObject* card = Popup::buildCard(parent, "Tip", "Hi", "There");
    Ref<GameObject> ref(card);
    EXPECT_FLOAT_EQ(card->rect.localScale.x, 0.6f);
    Engine::get().advance(0.1);  // five fixed steps
    EXPECT_NEAR(card->rect.localScale.x, 0.85f, 1e-4f);
    Engine::get().advance(1);
    EXPECT_FLOAT_EQ(card->rect.localScale.x, 1.0f);
    EXPECT_FLOAT_EQ(card->rect.localScale.y, 1.0f);
    card->getComponent<Popup>()->skipConfirm();
    EXPECT_TRUE(card->findChild("SkipConfirm"));
    card->getComponent<Popup>()->close();
    frames();
    EXPECT_FALSE(ref);
}

TEST_F(PopupTest, OnePresenterForTheRun) {
    PopupManager* first = PopupManager::get();
    auto* later = GameObject::create("Another")->addComponent<PopupManager>();
    Ref<PopupManager> laterRef(later);
    frames();
    EXPECT_EQ(PopupManager::pm.get(), first);
    EXPECT_FALSE(laterRef);
}

TEST_F(PopupTest, TooltipHidesTwoSecondsAfterTheFirstCall) {
    auto* tip = GameObject::create("Tip");
    tip->setActive(false);
    auto* holder = GameObject::create("AbilityButton");
    auto* t = holder->addComponent<Tooltip>();
    t->tooltip = tip;
    t->abilityTooltip();
    EXPECT_TRUE(tip->activeSelf());
    Engine::get().advance(1);
    t->abilityTooltip();
    Engine::get().advance(0.95);
    EXPECT_TRUE(tip->activeSelf());
    Engine::get().advance(0.1);
    EXPECT_FALSE(tip->activeSelf());  // the first timer, not the second
    Engine::get().advance(1.5);
    EXPECT_FALSE(tip->activeSelf());
}

}  // namespace
}  // namespace qv
