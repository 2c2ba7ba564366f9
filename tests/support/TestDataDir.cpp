// Every test process keeps the game's files (statistics, settings, saves) in a temporary data folder of
// its own, never in the user's: fixtures that want a folder of their own still set one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/Application.h"

namespace {

class TestDataDir : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = (std::filesystem::temp_directory_path() / ("qorvex-tests-" + std::to_string(::getpid()))).string();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        qv::Application::setPersistentDataPath(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::string dir_;
};

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TestDataDir);

}  // namespace
