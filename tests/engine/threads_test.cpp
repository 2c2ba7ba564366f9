// The log takes lines from any thread; what belongs to the main loop stops a test build when touched
// from another.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "clients/MainLoopDispatcher.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/MainThread.h"
#include "support/TempDir.h"

namespace qv {
namespace {

TEST(LogThreads, LinesFromSeveralThreadsAllReachTheRingAndTheFile) {
    const qvtest::TempDir dir("logthreads");
    const std::string file = dir.file("log");
    Debug::clear();
    Debug::takeNew();
    Debug::setLogFile(file);
    constexpr int kThreads = 6, kLines = 300;  // below the ring's 2000, so none is pushed out
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) Debug::log("worker " + std::to_string(t) + " line " + std::to_string(i));
        });
    // The main thread reads while they write, as the automation's `log` command does.
    std::vector<std::string> taken;
    for (int i = 0; i < 200; ++i) {
        for (auto& l : Debug::takeNew()) taken.push_back(std::move(l));
        Debug::recent();
    }
    for (auto& w : workers) w.join();
    for (auto& l : Debug::takeNew()) taken.push_back(std::move(l));
    Debug::setLogFile("");

    std::set<std::string> unique(taken.begin(), taken.end());
    EXPECT_EQ(taken.size(), size_t(kThreads * kLines));
    EXPECT_EQ(unique.size(), size_t(kThreads * kLines));
    std::ifstream in(file);
    std::set<std::string> inFile;
    for (std::string line; std::getline(in, line);) inFile.insert(line);
    EXPECT_EQ(inFile, unique);  // whole lines, none torn or lost
}

TEST(MainThreadDeathTest, MainLoopQueueStopsADebugBuildWhenPostedToFromAnotherThread) {
#ifdef NDEBUG
    GTEST_SKIP() << "the main-thread check is compiled out of release builds";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_TRUE(onMainThread());
    Engine::reset();
    MainLoopDispatcher::ensure();
    EXPECT_DEATH(
        {
            std::thread t([] { MainLoopDispatcher::post([] {}); });
            t.join();
        },
        "off the main thread");
    bool offMain = true;
    std::thread([&] { offMain = !onMainThread(); }).join();
    EXPECT_TRUE(offMain);
    Engine::reset();
#endif
}

}  // namespace
}  // namespace qv
