/*
 * Drives saves and start-up loads against a recording game service and checks which copy, device
 * file or cloud, the profile ends up with. The fake holds its answers until deliver() is called,
 * so between a save and settle() the cloud side is still running. The flag isCloudDataLoaded
 * splits the behaviour: while it is false a save goes to the device file, once it is true the save
 * is committed to the cloud too. Copies are ranked by their seed counter, and record(seed, coins)
 * builds a copy whose origin shows in its coins.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "online/SavingInProgress.h"
#include "game/profile/SaveRequest.h"
#include "support/ProfileFixture.h"
#include "ui/Image.h"
#include "ui/NotificationCenter.h"

namespace qv::test {
namespace {

struct CloudSave : ProfileFixture {
    std::vector<bool> indicator;
    void SetUp() override {
        // The base set-up has to come first, since the listener below is added to pg.
        ProfileFixture::SetUp();
        // One test calls SetUp again for each of its cases on this same object, so entries from
        // the case before have to go.
        indicator.clear();
        pg->_isSavingCallback.add([this](bool on) { indicator.push_back(on); });
    }
    // Runs the fake's completions until none are left (each may ask for more).
    void settle() {
        while (gs->deliver() > 0) {
        }
    }
    // Start-up as after sign-in: the device file first, then the cloud copy.
    void startUpWith(const std::optional<PlayerData>& local, const GameServices::Bytes& cloud) {
        // Without a local record the device file is left as it is, which lets a test put junk or a
        // record of its own there first.
        if (local) {
            ASSERT_TRUE(SaveFile::write(file(), *local));
        }
        // Stored before signIn and LoadData, so the cloud copy is in place when the load asks for
        // it.
        gs->savedGames[PlayGame::SAVE_NAME] = cloud;
        pg->LoadLocal();
        signIn();
        pg->LoadData();
        settle();
    }
};

TEST_F(CloudSave, BeforeTheCloudIsLoadedSavesGoToTheDeviceOnly) {
    for (int i = 0; i < 10; ++i) SaveRequest::SaveData();  // the handler the connection installed
    // Each request raises the counter by one, so ten requests give 10 both in memory and in the
    // file.
    EXPECT_EQ(player->progressMade(), 10);
    ASSERT_TRUE(fileRecord());
    EXPECT_EQ(fileRecord()->seed, 10);
    EXPECT_TRUE(gs->callsOf("openSavedGame").empty());
    // The indicator goes on and off for each request.
    ASSERT_EQ(indicator.size(), 20u);
    for (size_t i = 0; i < indicator.size(); ++i) EXPECT_EQ(indicator[i], i % 2 == 0);
}

TEST_F(CloudSave, ADamagedDeviceFileIsKeptThePlayerIsToldOnceAndTheCloudCopyIsUsed) {
    const std::string junk = "half a record, or a disk's bad sector";
    { std::ofstream(file(), std::ios::binary) << junk; }
    // No local record is passed, so the junk written above is what LoadLocal finds.
    startUpWith(std::nullopt, bytes(record(9, 777)));

    // The cloud copy wins over the defaults; the next save wrote a new file beside the kept one.
    EXPECT_EQ(player->coins(), 777);
    ASSERT_TRUE(fileRecord());
    EXPECT_EQ(fileRecord()->coins, 777);
    // The kept copy must hold the junk byte for byte; a second entry would mean that a later read
    // or save had set aside another file.
    const auto copies = SaveFile::damagedCopies(file());
    ASSERT_EQ(copies.size(), 1u);
    std::ifstream in(copies[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), junk);

    // Told once, though the device file was read twice (before and after the cloud copy).
    int told = 0;
    // Counted by title, so that other notifications don't disturb the count.
    for (const auto& n : NotificationCenter::instance()->onShow())
        if (n.req.title == PlayGame::kSaveDamagedTitle) {
            ++told;
            EXPECT_EQ(n.req.templateName, "OKMessagePopup");
            EXPECT_EQ(n.req.message, PlayGame::kSaveDamagedMessage);
            EXPECT_EQ(n.req.buttonNames, std::vector<std::string>{"OK"});
        }
    EXPECT_EQ(told, 1);
    const auto lines = Debug::recent();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("Local save file damaged") != std::string::npos; }));
}

// The higher counter wins and a tie goes to the device. Cloud 9 against device 5 gives 777 coins
// and leaves 9 in the file, as the cloud's counter is taken over unchanged. Where the device copy
// stays, the file is saved once more and its counter goes from 5 to 6. An empty or undecodable
// cloud copy counts as no rival at all.
TEST_F(CloudSave, StartUpKeepsTheNewerCopy) {
    struct Case {
        const char* what;
        GameServices::Bytes cloud;
        int32_t coins;       // the profile afterwards
        int64_t fileSeed;    // the device file afterwards
    };
    const PlayerData local = record(5, 300);
    const Case cases[] = {
        {"cloud newer", bytes(record(9, 777)), 777, 9},
        {"cloud older", bytes(record(3, 50)), 300, 6},
        {"equal counters keep the device copy", bytes(record(5, 50)), 300, 6},
        {"new saved game", {}, 300, 6},
        {"unreadable cloud copy", {1, 2, 3, 4}, 300, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already run SetUp once and will run TearDown after the body, so
        // tearing down first keeps the two paired and gives each case a fresh profile and service.
        TearDown();
        SetUp();
        startUpWith(local, c.cloud);
        // Holds for the empty and the unreadable cloud copy too: the service answered, so later
        // saves may go to the cloud.
        EXPECT_TRUE(pg->isCloudDataLoaded);
        EXPECT_EQ(player->coins(), c.coins);
        ASSERT_TRUE(fileRecord());
        EXPECT_EQ(fileRecord()->seed, c.fileSeed);
        EXPECT_EQ(fileRecord()->coins, c.coins);
        // Start-up alone commits nothing, even where the device copy was the newer one; the cloud
        // catches up at the next save.
        EXPECT_TRUE(gs->callsOf("commitSavedGame").empty());

        // From now on every request also commits the same bytes to the cloud.
        SaveRequest::SaveData();
        // The commit follows from the completions of the open, so it isn't recorded until they
        // have run.
        settle();
        ASSERT_EQ(gs->callsOf("commitSavedGame").size(), 1u);
        EXPECT_EQ(gs->savedGames[PlayGame::SAVE_NAME], player->getPlayerData());
        // One more request, one more step: 9 becomes 10 for the newer cloud copy, 6 becomes 7 for
        // the others.
        EXPECT_EQ(fileRecord()->seed, c.fileSeed + 1);
        EXPECT_FALSE(indicator.empty());
        EXPECT_FALSE(indicator.back());
    }
}

// The cloud copy has the higher counter, 9 against 4, but can't be fetched, so the device's 320
// coins stay and the cloud stays marked as not loaded.
TEST_F(CloudSave, CloudFailuresFallBackToTheDeviceFile) {
    gs->status = GameServices::Status::Failure;
    startUpWith(record(4, 320), bytes(record(9, 999)));
    EXPECT_FALSE(pg->isCloudDataLoaded);
    EXPECT_EQ(player->coins(), 320);
    SaveRequest::SaveData();
    settle();
    EXPECT_TRUE(gs->callsOf("commitSavedGame").empty());  // still device only
    // 4 became 5 with this one request, so the failed start-up didn't raise the counter itself.
    EXPECT_EQ(fileRecord()->seed, 5);

    // Loaded, then the service fails: the device file still gets the save, the indicator ends.
    gs->status = GameServices::Status::Success;
    // Set by hand, so that the next save takes the cloud path without a start-up load.
    pg->isCloudDataLoaded = true;
    gs->status = GameServices::Status::Failure;
    indicator.clear();
    SaveRequest::SaveData();
    settle();
    EXPECT_EQ(fileRecord()->seed, 6);
    ASSERT_FALSE(indicator.empty());
    EXPECT_FALSE(indicator.back());
}

// When the service reports two versions of the saved game, the one whose data has the higher
// counter is picked by its handle. The first two rows swap the sides to show that position doesn't
// decide. A side without data loses to one that has it, and if neither decodes the original stays,
// here copy-7.
TEST_F(CloudSave, ConflictsKeepTheCopyWithTheHigherCounter) {
    signIn();
    pg->isCloudDataLoaded = true;
    const GameServices::SavedGame a{"QorvexData", "copy-7", 1}, b{"QorvexData", "copy-9", 2};
    const auto seven = bytes(record(7, 70)), nine = bytes(record(9, 90));
    struct Case {
        const char* what;
        GameServices::SavedGame original, unmerged;
        std::optional<GameServices::Bytes> originalData, unmergedData;
        std::string chosen;
    };
    const Case cases[] = {
        {"newer unmerged", a, b, seven, nine, "copy-9"},
        {"newer original", b, a, nine, seven, "copy-9"},
        {"original without data", a, b, std::nullopt, nine, "copy-9"},
        {"unmerged without data", a, b, seven, std::nullopt, "copy-7"},
        {"neither decodes", a, b, GameServices::Bytes{1}, GameServices::Bytes{2}, "copy-7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The service object is shared by the rows, so the handles of the row before have to go
        // for the count of one to hold.
        gs->chosenHandles.clear();
        // The conflict comes up while the save opens the cloud copy, so it has to be in place
        // before the request.
        gs->conflict = RecordingGameServices::Conflict{c.original, c.unmerged, c.originalData, c.unmergedData};
        SaveRequest::SaveData();
        settle();
        ASSERT_EQ(gs->chosenHandles.size(), 1u);
        EXPECT_EQ(gs->chosenHandles[0], c.chosen);
    }
}

// The device record has the higher counter, 12 against 4, and still loses, because its name
// belongs to a different account. The counter decides only between copies that the signed-in
// player may use.
TEST_F(CloudSave, AnotherAccountsDeviceFileIsResetAndTheCloudCopyTakesOver) {
    ASSERT_TRUE(SaveFile::write(file(), record(12, 555, "someone@else.org")));
    gs->savedGames[PlayGame::SAVE_NAME] = bytes(record(4, 140, "stale-name"));
    signIn("me@example.org");
    pg->LoadData();
    settle();
    // The other account's progress is not taken over; the signed-in account's cloud copy is, under its name.
    EXPECT_EQ(player->coins(), 140);
    // The name stored in the cloud copy, stale-name, is replaced by that of the signed-in account,
    // in the profile and in the file.
    EXPECT_EQ(player->playerName(), "me@example.org");
    EXPECT_FALSE(pg->isNewUser);
    EXPECT_EQ(fileRecord()->coins, 140);
    EXPECT_EQ(fileRecord()->name, "me@example.org");
}

// A guid as the name marks progress that no account owns yet. Unlike a record under another
// account's name it is adopted: the coins stay and the name becomes the account's.
TEST_F(CloudSave, ProgressMadeBeforeSignInIsKeptForTheAccount) {
    const std::string guid = Player::newGuid();
    ASSERT_TRUE(SaveFile::write(file(), record(6, 480, guid)));
    startUpWith(std::nullopt, {});
    EXPECT_FALSE(pg->isNewUser);
    EXPECT_EQ(player->coins(), 480);
    EXPECT_EQ(player->playerName(), "me@example.org");
    EXPECT_EQ(fileRecord()->name, "me@example.org");
}

// Without a sign-in the name in the record isn't held against it, and the service isn't asked for
// a saved game.
TEST_F(CloudSave, NotSignedInStartUpReadsTheDeviceFile) {
    ASSERT_TRUE(SaveFile::write(file(), record(3, 210, "anyone")));
    pg->LoadData();
    settle();
    EXPECT_EQ(player->coins(), 210);
    EXPECT_TRUE(gs->callsOf("openSavedGame").empty());
    EXPECT_FALSE(pg->isCloudDataLoaded);
}

TEST_F(CloudSave, SavingIndicatorFollowsTheSave) {
    auto* host = GameObject::create("Saving");
    auto* s = host->addComponent<SavingInProgress>();
    s->savingIcon = [](GameObject* parent) {
        auto* o = GameObject::create("SavingIcon", parent);
        o->addComponent<Image>();
        return o;
    };
    // Frame times are in microseconds, so 16667 is a sixtieth of a second.
    Engine::get().frame(16667);
    ASSERT_TRUE(s->isSavingObject);
    EXPECT_FALSE(s->isSavingObject->activeSelf());
    signIn();
    pg->isCloudDataLoaded = true;
    pg->SaveData();
    EXPECT_TRUE(s->isSavingObject->activeSelf());  // the cloud copy is still being opened
    settle();
    // Ended at once, the save still shows for a second of real time, so the player sees it.
    Engine::get().frame(16667);
    EXPECT_TRUE(s->isSavingObject->activeSelf());
    // 60 frames of 16667 come to 1.00002 seconds, just past the second for which the icon is held.
    for (int i = 0; i < 60; ++i) Engine::get().frame(16667);
    EXPECT_FALSE(s->isSavingObject->activeSelf());
    // A save that runs longer than that goes as soon as it ends.
    pg->SaveData();
    // About a second and a half without settle(), so the save is still open and the icon has to
    // outlast its minimum time.
    for (int i = 0; i < 90; ++i) Engine::get().frame(16667);
    EXPECT_TRUE(s->isSavingObject->activeSelf());
    settle();
    Engine::get().frame(16667);
    EXPECT_FALSE(s->isSavingObject->activeSelf());
    GameObject::destroy(host);
    Engine::get().frame(16667);
    // The component's listener must go with it, or this save would call into a destroyed object.
    pg->SaveData();  // no listener left behind
    settle();
}

TEST_F(CloudSave, TheRunsSavingIndicatorLivesOverEveryScreenAndNeverCatchesATouch) {
    SavingInProgress* s = SavingInProgress::build();
    Engine::get().frame(16667);
    GameObject* root = s->gameObject();
    EXPECT_EQ(root->name, "SavingIndicator");
    EXPECT_GT(root->sortingOrder, 1000) << "over the notifications, whose cards a save often follows";
    ASSERT_TRUE(s->isSavingObject);
    EXPECT_FALSE(s->isSavingObject->activeSelf());
    signIn();
    pg->isCloudDataLoaded = true;
    pg->SaveData();
    ASSERT_TRUE(s->isSavingObject->activeInHierarchy());
    std::vector<Image*> images;
    s->isSavingObject->getComponentsInChildren<Image>(images);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(images.empty());
    for (Image* img : images) EXPECT_FALSE(img->raycastTarget);
    SceneManager::registerScene("Elsewhere", [] { GameObject::create("Screen"); });
    SceneManager::loadScene("Elsewhere");
    Engine::get().frame(16667);
    EXPECT_TRUE(GameObject::find("SavingIndicator")) << "kept across screens";
    // Ends the save that was left open across the scene change.
    settle();
}

}  // namespace
}  // namespace qv::test
