// Every test process keeps the game's files (statistics, settings, saves) in a temporary data folder of
// its own, never in the user's: fixtures that want a folder of their own still set one.
#include <gtest/gtest.h>

#include <memory>

#include "engine/Application.h"
#include "support/TempDir.h"

namespace {

class TestDataDir : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<qvtest::TempDir>("tests");
        qv::Application::setPersistentDataPath(dir_->path());
    }
    void TearDown() override { dir_.reset(); }

private:
    std::unique_ptr<qvtest::TempDir> dir_;
};

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TestDataDir);

}  // namespace
