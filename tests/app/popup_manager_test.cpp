/*
 * Exercises the popup layer without a display: a request goes in through PopupManager or straight
 * into NotificationCenter, frames are stepped by hand on the Engine, and the checks read the cards
 * on show, the queue behind them and a trace left by the button callbacks. Cards hang below one
 * "Notifications" object under their template name, which is how buttons are found and tapped. The
 * later tests cover cards that are placed directly under a parent, the single manager instance and
 * the tooltip timer. Engine state is shared, so the fixture resets it before and after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Time.h"
#include "app/tutorial/TutorialStep.h"
#include "frontend/headless/Automation.h"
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
    // Gives null both when nothing has created "Notifications" yet and when the path below it does
    // not match, so callers assert on the result before they tap it.
    static GameObject* button(const std::string& popup, const std::string& name) {
        GameObject* n = GameObject::find("Notifications");
        return n ? n->findChild(popup + "/Card/Buttons/" + name) : nullptr;
    }
};

TEST_F(PopupTest, ButtonsRunTheirOwnActionAndClose) {
    std::vector<std::string> ran;
    // The three lists run in parallel by index: the name "RATE US" at index 1 is the object looked
    // up below, "Rate us" its label, and the second callback its action.
    PopupManager::get()->showPopupWithCallbacks("RateUS Popup", "Enjoying Qorvex?", "Tell us!", {"LATER", "RATE US", "NEVER"},
                                               {"Later", "Rate us", "Never"},
                                               {[&] { ran.push_back("later"); }, [&] { ran.push_back("rate"); },
                                                [&] { ran.push_back("never"); }},
                                               -1);
    frames();
    ASSERT_TRUE(button("RateUS Popup", "RATE US"));
    EXPECT_TRUE(UiSystem::tapElement(button("RateUS Popup", "RATE US")));
    frames();
    // Comparing the whole vector catches a neighbour's callback as well as a second run of the
    // right one.
    EXPECT_EQ(ran, std::vector<std::string>{"rate"});
    EXPECT_TRUE(NotificationCenter::instance()->onShow().empty());
}

// One card on show at a time, so the one on show is the one a touch reaches by its path; the game's own
// messages wait ahead of the queued tutorial cards, in the order they came.
TEST_F(PopupTest, OneCardAtATimeAndTheGamesOwnMessagesGoAheadOfTheQueue) {
    std::vector<std::string> ran;
    auto ok = [&](const std::string& title) {
        // The callback runs long after this lambda has returned, so it holds its own copy of
        // title; ran outlives the taps and can be held by reference.
        PopupManager::get()->showPopupWithCallbacks("OKMessagePopup", title, "Lost.", {"OK"}, {"OK"},
                                                   {[&ran, title] { ran.push_back(title); }}, -1);
    };
    // With nothing on show, "one" gets its card at once and "two" waits. "first" and "second" then
    // pass "two" but do not interrupt "one", which gives the order one, first, second, two.
    NotificationCenter::show({"TutorialPopup", "Tutorial", "one", {"OK"}, {"OK"}, {{}}, -1, true});
    NotificationCenter::show({"TutorialPopup", "Tutorial", "two", {"OK"}, {"OK"}, {{}}, -1, true});
    ok("first");
    ok("second");
    auto* nc = NotificationCenter::instance();
    std::vector<std::string> order;
    // Four cards are expected; the limit of six ends the loop if a card refuses to close, and the
    // order check then fails instead of the test hanging.
    while (!nc->onShow().empty() && order.size() < 6) {
        frames(20);  // the card scales in
        ASSERT_EQ(nc->onShow().size(), 1u);
        // This refers into the live list, so it is read only before the tap that takes the card
        // away; the failure text uses order.back() for that reason.
        const auto& r = nc->onShow()[0].req;
        // Both tutorial cards carry the same title and both game messages the same text, so each
        // kind is told apart by the other field.
        order.push_back(r.templateName == "TutorialPopup" ? r.message : r.title);
        GameObject* b = Automation::resolve("Notifications/" + r.templateName + "/Card/Buttons/OK");
        EXPECT_TRUE(b && UiSystem::tapElement(b)) << order.back() << " takes the touch";
        frames();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"one", "first", "second", "two"}));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(nc->queued().empty());
}

TEST_F(PopupTest, ATutorialSkipDropsOnlyTheTutorialsQueuedCards) {
    auto* step = GameObject::create("Step")->addComponent<TutorialStep>();
    step->popups = {"one", "two", "three"};
    step->showTutorialPopups();
    PopupManager::get()->showPopupWithCallbacks("LoginError", "Error", "No service.", {"Exit", "Retry"}, {"Exit", "Retry"},
                                               {[] {}, [] {}}, -1);
    frames(20);
    ASSERT_TRUE(UiSystem::tapElement(Automation::resolve("Notifications/TutorialPopup/Card/Buttons/SKIP")));
    frames();
    auto* nc = NotificationCenter::instance();
    // SKIP closes "one" and drops the waiting "two" and "three", but the error card requested
    // after them survives and takes the free place.
    ASSERT_EQ(nc->onShow().size(), 1u);
    EXPECT_EQ(nc->onShow()[0].req.templateName, "LoginError");
    EXPECT_TRUE(nc->queued().empty());
    EXPECT_TRUE(step->skipped);
}

TEST_F(PopupTest, LifetimeClosesWithoutRunningAnAction) {
    bool ran = false;
    PopupManager::get()->showPopupWithCallbacks("InfoMessage", "Leaving room", "", {}, {}, {}, 2);
    PopupManager::get()->showPopupWithCallbacks("MatchInvite", "Invitation", "Play?", {"Accept", "Decline"},
                                               {"Accept", "Decline"}, {[&] { ran = true; }, [&] { ran = true; }}, 3);
    Time::setTimeScale(0);  // lifetimes run on real time
    auto* nc = NotificationCenter::instance();
    Engine::get().advance(2.1);
    ASSERT_EQ(nc->onShow().size(), 1u);
    EXPECT_EQ(nc->onShow()[0].req.templateName, "MatchInvite") << "the next card once the first has gone";
    // The invitation came up when the first card left at about 2 s, so at 4.9 s it is about 2.9 s
    // old and still within its 3. Counted from the request it would have been gone at 3 s. The
    // next 0.3 s takes it over the limit.
    Engine::get().advance(2.8);
    EXPECT_EQ(nc->onShow().size(), 1u) << "a lifetime counts from the moment its card shows";
    Engine::get().advance(0.3);
    Time::setTimeScale(1);
    EXPECT_TRUE(nc->onShow().empty());
    EXPECT_FALSE(ran);
}

TEST_F(PopupTest, EveryTemplateHasItsOwnBadge) {
    PopupManager::get();
    std::vector<std::string> looks;
    for (const std::string& name : PopupTemplates::names()) {
        NotificationCenter::show({name, "Title", "Message", {"OK"}, {"OK"}, {{}}, -1, false});
        // The card is looked up with no frame in between, so it has to be built within show().
        GameObject* icon = GameObject::find("Notifications")->findChild(name + "/Card/Badge/Icon");
        ASSERT_TRUE(icon) << name;
        auto* img = icon->getComponent<Image>();
        EXPECT_FALSE(img->icon.empty()) << name;
        looks.push_back(img->icon + img->color.hex());
        // Only one card is on show at a time, so this one must go before the next template can be
        // looked up.
        NotificationCenter::closeByName(name);
    }
    // Messages of different kinds look different; the two tutorial cards share theirs.
    std::sort(looks.begin(), looks.end());
    // unique() drops only adjacent duplicates, hence the sort. With ten templates, say, nine
    // different looks would be expected.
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
    // A list entry is a function that builds a new card under the parent it is handed, so each
    // showing gets its own copy.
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
    // Five steps take the scale from 0.6 to 0.85, which is 0.05 a step; 1.0 is reached at the
    // eighth. The long advance that follows shows that growth stops there.
    EXPECT_NEAR(card->rect.localScale.x, 0.85f, 1e-4f);
    Engine::get().advance(1);
    EXPECT_FLOAT_EQ(card->rect.localScale.x, 1.0f);
    EXPECT_FLOAT_EQ(card->rect.localScale.y, 1.0f);
    // Asking to skip adds a child to the card and leaves the card itself in place; close() is what
    // removes it.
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
    // The extra manager removes itself once a frame has run. It is watched through a Ref because
    // the raw pointer is no longer valid by then.
    frames();
    EXPECT_EQ(PopupManager::instance(), first);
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
    // Seen from the first call, this is 1.95 s and the tip still shows; the next step makes it
    // 2.05 s and it is hidden. A timer restarted by the second call would have kept it up until 3
    // s.
    Engine::get().advance(0.95);
    EXPECT_TRUE(tip->activeSelf());
    Engine::get().advance(0.1);
    EXPECT_FALSE(tip->activeSelf());  // the first timer, not the second
    // Now at 3.55 s, past the time when a timer from the second call would fire, the tip must
    // still be hidden.
    Engine::get().advance(1.5);
    EXPECT_FALSE(tip->activeSelf());
}

}  // namespace
}  // namespace qv
