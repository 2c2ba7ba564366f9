// Completions handed over from another thread run on the main loop, each once and in order.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "clients/MainLoopDispatcher.h"
#include "engine/Engine.h"

namespace qv {
namespace {

TEST(MainLoopDispatcher, CallsFromAnotherThreadRunOnTheMainLoopOnceInOrder) {
    Engine::reset();
    MainLoopDispatcher::ensure();
    const auto mainThread = std::this_thread::get_id();
    std::vector<int> ran;
    bool offMain = false;
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i)
            MainLoopDispatcher::postFromAnyThread([&, i] {
                offMain = offMain || std::this_thread::get_id() != mainThread;
                ran.push_back(i);
            });
    });
    // Frames run while the worker posts; a bounded number of them drains everything.
    for (int frame = 0; frame < 100000 && ran.size() < 2000; ++frame) Engine::get().frame(16667);
    worker.join();
    ASSERT_EQ(ran.size(), 2000u);
    EXPECT_FALSE(offMain);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(ran[i], i);
    Engine::reset();
}

}  // namespace
}  // namespace qv
