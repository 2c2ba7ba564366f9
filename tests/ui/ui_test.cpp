/*
 * Drives the UI kit without a real screen: tests build objects under a screen root, run engine
 * frames or advance the clock, send taps and text through UiSystem, then look at the resulting
 * state. The rich text tests need no engine and call the parser directly. The others share a
 * fixture that resets the engine around each test.
 */
#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Time.h"
#include "ui/Dropdown.h"
#include "ui/InputField.h"
#include "ui/LayoutGroup.h"
#include "ui/NotificationCenter.h"
#include "ui/RichText.h"
#include "ui/ScrollArea.h"
#include "ui/Slider.h"
#include "ui/Tween.h"
#include "ui/UIView.h"
#include "ui/UiSystem.h"
#include "ui/Widgets.h"

using namespace qv;

namespace {
struct UiTest : ::testing::Test {
    void SetUp() override {
        Engine::reset();
        // Installed after the reset, so that each test starts with the UI system on a fresh
        // engine.
        UiSystem::install();
    }
    void TearDown() override { Engine::reset(); }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) Engine::get().frame(16667);
    }
};
}  // namespace

TEST(RichTextTest, ColourRunsAndLineBreaks) {
    const auto runs = parseRichText("<color=red>Time is up!!!</color>\n Get <color=green>20</color> more seconds?", palette::text);
    // The newline becomes a run of its own, and the space after it stays with " Get ".
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[0].text, "Time is up!!!");
    EXPECT_EQ(runs[0].color, Color::rgb(0xFF0000));
    EXPECT_TRUE(runs[1].lineBreak);
    EXPECT_EQ(runs[2].text, " Get ");
    EXPECT_EQ(runs[2].color, palette::text);
    EXPECT_EQ(runs[3].text, "20");
    EXPECT_EQ(runs[3].color, Color::rgb(0x00FF00));
    EXPECT_EQ(runs[4].text, " more seconds?");
}

TEST(RichTextTest, SpritesHexColoursAndBrokenTags) {
    const auto runs = parseRichText("a<sprite=3>b<color=#3AB2EE>c</color><colour=x>d<b", palette::text);
    // Only a lower bound, so the test does not fix how the broken tail is split into runs.
    ASSERT_GE(runs.size(), 4u);
    EXPECT_EQ(runs[0].text, "a");
    EXPECT_EQ(runs[1].sprite, 3);
    EXPECT_EQ(runs[2].text, "b");
    EXPECT_EQ(runs[3].color, palette::accent);
    // Known tags vanish, while the unknown <colour=x> and the unclosed <b stay as plain text.
    EXPECT_EQ(plainText("a<sprite=3>b<color=#3AB2EE>c</color><colour=x>d<b"), "abc<colour=x>d<b");
}

TEST_F(UiTest, TapGoesToTopmostInteractableElementOnly) {
    auto* root = widgets::screenRoot("Screen");
    int pressed = 0, other = 0;
    auto* b = widgets::button(root, "Go", "GO");
    // Covers x 100 to 400 and y 100 to 220, so the taps at (200, 160) below fall inside it.
    b->gameObject()->rect.setBox(100, 100, 300, 120);
    b->onClick.add([&] { ++pressed; });
    auto* c = widgets::button(root, "Off", "OFF");
    c->gameObject()->rect.setBox(100, 400, 300, 120);
    c->onClick.add([&] { ++other; });
    c->interactable = false;
    frames();
    EXPECT_TRUE(UiSystem::tapElement(b->gameObject()));
    EXPECT_FALSE(UiSystem::tapElement(c->gameObject()));
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(other, 0);

    // A panel laid over the button catches the touch.
    auto* cover = widgets::panel(root, "Cover");
    // Reaches down to y 300, over the whole of the first button.
    cover->rect.setBox(0, 0, 1080, 300);
    frames();
    EXPECT_FALSE(UiSystem::tapElement(b->gameObject()));
    EXPECT_FALSE(UiSystem::tapAt({200, 160}));
    EXPECT_EQ(pressed, 1);
    // No frame runs between hiding the cover and the next tap, so the tap has to see the change at
    // once.
    cover->setActive(false);
    EXPECT_TRUE(UiSystem::tapAt({200, 160}));
    EXPECT_EQ(pressed, 2);
}

TEST_F(UiTest, NotificationQueueShowsNextOnlyAfterFirstCloses) {
    std::vector<std::string> ran;
    NotificationCenter::show({"First", "One", "msg", {"OK"}, {"OK"}, {[&] { ran.push_back("first"); }}, -1, true});
    NotificationCenter::show({"Second", "Two", "", {"Yes"}, {"Yes"}, {[&] { ran.push_back("second"); }}, -1, true});
    frames(30);
    auto* nc = NotificationCenter::instance();
    // After 30 frames the second request must still wait, because the first has not been answered.
    ASSERT_EQ(nc->onShow().size(), 1u);
    EXPECT_EQ(nc->onShow()[0].req.templateName, "First");
    EXPECT_EQ(nc->queued().size(), 1u);
    // The path is the template name, the card, its button row and then the button's name.
    auto* ok = nc->gameObject()->findChild("First/Card/Buttons/OK");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(UiSystem::tapElement(ok));
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
    // The tap runs the callback at once, but the change to the second notification is given two
    // frames.
    frames(2);
    ASSERT_EQ(nc->onShow().size(), 1u);
    EXPECT_EQ(nc->onShow()[0].req.templateName, "Second");
    NotificationCenter::clearQueue();
}

TEST_F(UiTest, LifetimeClosesAfterItsSeconds) {
    NotificationCenter::show({"Tip", "Hello", "", {}, {}, {}, 4, true});
    auto* nc = NotificationCenter::instance();
    // The lifetime is 4 seconds: 3.9 is just short of it, and another 0.2 makes 4.1, just past it.
    Engine::get().advance(3.9);
    EXPECT_EQ(nc->onShow().size(), 1u);
    Engine::get().advance(0.2);
    EXPECT_TRUE(nc->onShow().empty());
}

TEST_F(UiTest, ViewsAnimateOnRealTimeAndRaiseEndEvents) {
    auto* root = widgets::screenRoot("Screen");
    auto* p = widgets::panel(root, "Popup");
    auto* v = p->addComponent<UIView>();
    int shown = 0, hidden = 0;
    v->onShowEnd.add([&] { ++shown; });
    v->onHideEnd.add([&] { ++hidden; });
    v->autoHideAfter = 1;
    Time::setTimeScale(0);  // the kit keeps moving while the game is paused
    v->show();
    Engine::get().advance(0.3);
    EXPECT_EQ(shown, 1);
    // Covers the 1 second of autoHideAfter and leaves time for the hide animation; the object must
    // be inactive afterwards.
    Engine::get().advance(1.3);
    EXPECT_EQ(hidden, 1);
    EXPECT_FALSE(p->activeSelf());
}

TEST_F(UiTest, ControlsAndLayout) {
    auto* root = widgets::screenRoot("Screen");
    auto* so = GameObject::create("Volume", root);
    so->rect.setBox(0, 0, 1000, 80);
    auto* s = so->addComponent<Slider>();
    s->minValue = -80;
    s->maxValue = 0;
    // Starts outside the range -80 to 0, so the check below cannot pass unless the callback ran.
    float got = 1;
    s->onValueChanged.add([&](float v) { got = v; });
    frames();
    // One unit in from the left of a 1000 wide slider; a plain linear map would give -79.92, but
    // the exact minimum is expected at the edge.
    UiSystem::tapAt({1, 40});
    EXPECT_EQ(got, -80);

    auto* d = GameObject::create("Lang", root)->addComponent<Dropdown>();
    d->gameObject()->rect.setBox(0, 200, 600, 100);
    d->options = {"A", "B", "C"};
    frames();
    EXPECT_TRUE(UiSystem::tapElement(d->gameObject()));
    EXPECT_TRUE(d->expanded());
    UiSystem::tapAt({300, 200 + 100 + 250});  // the third item
    // Values count from zero, so the third item is 2.
    EXPECT_EQ(d->value(), 2);
    EXPECT_FALSE(d->expanded());

    auto* in = GameObject::create("Name", root)->addComponent<InputField>();
    in->gameObject()->rect.setBox(0, 400, 600, 100);
    in->characterLimit = 5;
    frames();
    // textInput and keyDown name no target, so the field is tapped first to receive them.
    UiSystem::tapElement(in->gameObject());
    UiSystem::textInput("abcdefg");
    UiSystem::keyDown("Backspace");
    // The limit of 5 cuts the text to "abcde", then Backspace takes the "e".
    EXPECT_EQ(in->text(), "abcd");

    auto* area = GameObject::create("Scroll", root);
    area->rect.setBox(0, 600, 500, 300);
    auto* sa = area->addComponent<ScrollArea>();
    auto* content = GameObject::create("Content", area);
    // Anchored from 0 to 1 across, the content follows the area's width; its height comes from the
    // layout through fitContent.
    content->rect.anchorMin = {0, 0};
    content->rect.anchorMax = {1, 0};
    auto* lg = content->addComponent<LayoutGroup>();
    lg->fitContent = true;
    lg->spacing = 10;
    for (int i = 0; i < 10; ++i) GameObject::create("Row" + std::to_string(i), content)->rect.setBox(0, 0, 500, 90);
    sa->content = content;
    // Zero is the bottom end of the scroll range. The area spans y 600 to 900, so the last row has
    // to end at 900.
    sa->verticalNormalizedPosition = 0;
    sa->forceLayout();
    // Ten rows of 90 and nine gaps of 10 make 990.
    EXPECT_FLOAT_EQ(content->rect.world.h, 990);
    // At the bottom, the last row ends at the bottom of the viewport.
    EXPECT_FLOAT_EQ(content->findChild("Row9")->rect.world.y + 90, 900);
}

TEST_F(UiTest, TweensReachTargetsAndDieWithTheirObject) {
    auto* root = widgets::screenRoot("Screen");
    auto* img = widgets::panel(root, "Block")->getComponent<Image>();
    Tweens::color(img, Color::rgb(0x00FF00), 0.5f);
    Tweens::shakeScale(img->gameObject(), 0.3f);
    // Outlasts both the 0.5 s colour tween and the 0.3 s shake, which must leave the scale at
    // exactly 1.
    Engine::get().advance(0.6);
    EXPECT_EQ(img->color, Color::rgb(0x00FF00));
    EXPECT_EQ(img->gameObject()->rect.localScale, (Vec2{1, 1}));
    Tweens::scale(img->gameObject(), {2, 2}, 1);
    // Destroyed with the one second scale tween still pending; a tween that outlived its object
    // would still be counted as active.
    GameObject::destroy(img->gameObject());
    Engine::get().advance(0.1);
    EXPECT_EQ(Tweens::active(), 0u);
}
