/*
 * Exercises the digit blocks and the small number pad on a bare screen, with no level behind them.
 * Blocks and pad report touches through callbacks, and a message sent to every block is sorted out
 * by each one comparing the index with its own. The engine is reset before and after each test so
 * that no objects carry over.
 */
#include <gtest/gtest.h>

#include "game/play/Block.h"
#include "game/play/InputBlock.h"
#include "game/play/MiniNumpad.h"
#include "engine/Engine.h"
#include "ui/Image.h"
#include "ui/Text.h"
#include "ui/UiSystem.h"
#include "ui/Widgets.h"

using namespace qv;

namespace {

struct InputWidgetsTest : ::testing::Test {
    GameObject* root = nullptr;
    void SetUp() override {
        Engine::reset();
        UiSystem::install();
        root = widgets::screenRoot("Screen");
    }
    void TearDown() override { Engine::reset(); }
    static void frame() { Engine::get().frame(16667); }
};

TEST_F(InputWidgetsTest, BlocksToggleOnTouchAndFollowSelectionByIndex) {
    std::vector<InputBlock*> blocks;
    std::vector<std::pair<int, Vec2>> touched;
    int hides = 0;
    for (int i = 0; i < 3; ++i) {
        auto* o = InputBlock::build(root, "In" + std::to_string(i), 120, 140);
        // Block 1 starts at x = 250, so a touch on it must report (250 + 60, 800 + 70) = (310,
        // 870).
        o->rect.setBox(100 + 150.0f * i, 800, 120, 140);
        auto* b = o->getComponent<InputBlock>();
        b->index = i;
        b->_blockTouchedCallback.add([&](int ind, Vec2 p) { touched.push_back({ind, p}); });
        b->_miniNumpadHideCallback.add([&] { ++hides; });
        blocks.push_back(b);
    }
    frame();
    ASSERT_TRUE(UiSystem::tapElement(GameObject::find("In1")));
    EXPECT_TRUE(blocks[1]->isSelected);
    EXPECT_EQ(blocks[1]->highlight->color, Block::kSelected);
    ASSERT_EQ(touched.size(), 1u);
    EXPECT_EQ(touched[0].first, 1);
    EXPECT_EQ(touched[0].second, (Vec2{310, 870}));  // the block's centre
    UiSystem::tapElement(GameObject::find("In1"));  // a second touch closes the pad
    EXPECT_FALSE(blocks[1]->isSelected);
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(touched.size(), 1u);

    // Selecting by index also fires the touched callback of the matching block, which is why the
    // count rises to 2 without a tap.
    for (auto* b : blocks) b->selectionChanged(2);
    EXPECT_FALSE(blocks[0]->isSelected);
    EXPECT_TRUE(blocks[2]->isSelected);
    ASSERT_EQ(touched.size(), 2u);
    EXPECT_EQ(touched[1].first, 2);
    // Sent to block 0 alone, so blocks 0 and 2 are both selected for a moment. The argument of
    // hide() names the block to spare: hide(0) clears block 2 and leaves block 0.
    blocks[0]->selectionChanged(0);
    for (auto* b : blocks) b->hide(0);
    EXPECT_TRUE(blocks[0]->isSelected);
    EXPECT_FALSE(blocks[2]->isSelected);

    for (auto* b : blocks) b->setDigit(1, 7);
    EXPECT_EQ(blocks[1]->numberText->text(), "7");
    EXPECT_EQ(blocks[0]->numberText->text(), "");
}

TEST_F(InputWidgetsTest, MiniPadRegistersOnceOpensWhereAskedAndReportsItsKeys) {
    auto* holder = GameObject::create("Holder", root);
    holder->rect.setBox(40, 200, 1000, 1000);
    auto* padObj = MiniNumpad::build(holder);
    auto* pad = padObj->getComponent<MiniNumpad>();
    EXPECT_EQ(MiniNumpad::instance(), pad);
    // A second pad must not take over the shared instance from the first.
    MiniNumpad::build(holder, "Second");
    EXPECT_EQ(MiniNumpad::instance(), pad);
    EXPECT_FALSE(padObj->activeSelf());
    pad->digitPress(3);  // nobody listens yet: nothing happens

    std::vector<int> digits;
    pad->_digitPressedCallback.add([&](int d) { digits.push_back(d); });
    pad->show({540, 900});
    // Lets the appear animation run out before the pad's box is measured.
    Engine::get().advance(0.3);
    EXPECT_TRUE(padObj->activeSelf());
    // The holder is offset by (40, 200), yet the centre matches the requested point, so show()
    // takes screen coordinates rather than local ones.
    EXPECT_EQ(padObj->rect.world.center(), (Vec2{540, 900}));
    ASSERT_TRUE(UiSystem::tapElement(padObj->findChild("M7")));
    ASSERT_TRUE(UiSystem::tapElement(padObj->findChild("M0")));
    EXPECT_EQ(digits, (std::vector<int>{7, 0}));
    pad->Hide();
    EXPECT_FALSE(padObj->activeSelf());
}

}  // namespace
