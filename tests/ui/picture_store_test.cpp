/*
 * Checks that the picture store hands back what was put under a key, raises its version on a
 * change, and leaves both picture and version alone when it refuses a buffer.
 */
#include <gtest/gtest.h>

#include "ui/PictureStore.h"

namespace qv {

TEST(PictureStore, KeepsPicturesByKeyAndRefusesBuffersThatDoNotMatch) {
    PictureStore::clear();
    const uint64_t v0 = PictureStore::version();
    EXPECT_TRUE(PictureStore::put("a", 2, 1, std::vector<uint8_t>(8, 7)));
    ASSERT_NE(PictureStore::get("a"), nullptr);
    EXPECT_EQ(PictureStore::get("a")->w, 2);
    EXPECT_GT(PictureStore::version(), v0);

    // One byte short, no width, negative sides whose product still matches 8 bytes, and one past
    // the side limit.
    struct Bad {
        int w, h;
        size_t bytes;
    } bad[] = {{2, 1, 7}, {0, 1, 0}, {-2, -1, 8}, {PictureStore::kMaxSide + 1, 1, size_t(PictureStore::kMaxSide + 1) * 4}};
    const uint64_t v1 = PictureStore::version();
    for (const Bad& b : bad) EXPECT_FALSE(PictureStore::put("a", b.w, b.h, std::vector<uint8_t>(b.bytes))) << b.w << "x" << b.h;
    EXPECT_EQ(PictureStore::version(), v1);
    EXPECT_EQ(PictureStore::get("a")->rgba[0], 7) << "a refused put must keep the old picture";

    PictureStore::remove("a");
    EXPECT_EQ(PictureStore::get("a"), nullptr);
    EXPECT_GT(PictureStore::version(), v1);
}

}  // namespace qv
