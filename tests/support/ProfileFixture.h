#pragma once
// A live profile with its saving connection, a game-service fake and a data folder of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "../fakes/RecordingGameServices.h"
#include "engine/Application.h"
#include "engine/Engine.h"
#include "frontend/headless/RecordingAudioOut.h"
#include "online/PlayGame.h"
#include "platform/AudioOut.h"
#include "game/profile/Player.h"
#include "game/profile/SaveFile.h"
#include "game/profile/nrbf/PlayerDataWriter.h"
#include "game/rules/LevelManager.h"
#include "support/TempDir.h"

namespace qv::test {

struct ProfileFixture : ::testing::Test {
    std::shared_ptr<RecordingGameServices> gs = std::make_shared<RecordingGameServices>();
    std::shared_ptr<RecordingAudioOut> audio = std::make_shared<RecordingAudioOut>();
    std::optional<qvtest::TempDir> folder;  // a fresh one on every SetUp
    std::string dir;
    std::string oldDir;
    Player* player = nullptr;
    PlayGame* pg = nullptr;

    void SetUp() override {
        Engine::reset();
        levelManager().reset();
        AudioOut::setInstance(audio);
        gs = std::make_shared<RecordingGameServices>();  // fresh answers and call log, also for re-runs in a loop
        GameServices::setInstance(gs);
        dir = folder.emplace("profile").path();
        oldDir = Application::persistentDataPath();
        Application::setPersistentDataPath(dir);
        auto* o = GameObject::create("Player");
        player = o->addComponent<Player>();
        player->SetupPlayer();
        pg = PlayGame::get();
    }
    void TearDown() override {
        Engine::reset();
        levelManager().reset();
        GameServices::setInstance(nullptr);
        AudioOut::setInstance(nullptr);
        Application::setPersistentDataPath(oldDir);
        folder.reset();
    }

    std::string file() const { return SaveFile::pathIn(dir); }
    // A record with the given counter and coins (other fields default) for files and cloud copies.
    static PlayerData record(int64_t seed, int32_t coins, const std::string& name = "me@example.org") {
        PlayerData d;
        d.seed = seed;
        d.coins = coins;
        d.name = name;
        return d;
    }
    static GameServices::Bytes bytes(const PlayerData& d) { return encodePlayerData(d); }
    void signIn(const std::string& email = "me@example.org") {
        // Changes only what the fake answers; neither pg nor player is told.
        gs->signedIn = true;
        gs->user = {"Me", "id-1", email, ""};
    }
    std::optional<PlayerData> fileRecord() const { return SaveFile::read(file()); }
};

}  // namespace qv::test
