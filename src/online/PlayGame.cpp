#include "online/PlayGame.h"

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "profile/Player.h"
#include "profile/SaveMerge.h"
#include "profile/SaveRequest.h"
#include "shell/AudioManager.h"

namespace qv {

using Status = GameServices::Status;

PlayGame* PlayGame::get() {
    if (!Instance) GameObject::create("PlayGame")->addComponent<PlayGame>();
    return Instance.get();
}

void PlayGame::awake() {
    if (Instance && Instance.get() != this) {
        GameObject::destroy(gameObject());
        return;
    }
    Instance = this;
    GameObject::dontDestroyOnLoad(gameObject());
    SaveRequest::handler = [] {
        if (PlayGame* pg = Instance.get())
            pg->SaveData();
        else
            Debug::log("Save request with no game-service connection");
    };
}

void PlayGame::SaveData() {
    Player* p = Player::pl.get();
    if (!p) {
        Debug::log("Save request with no profile");
        return;
    }
    ++p->progressMade;
    _isSavingCallback.invoke(true);
    auto* gs = GameServices::instance();
    if (!isCloudDataLoaded || !gs || !gs->isSignedIn()) {
        SaveLocal();
        return;
    }
    isSaving = true;
    openCloudCopy();
}

bool PlayGame::SaveLocal() {
    Debug::log("Saved Localy");
    Player* p = Player::pl.get();
    const bool ok = p && p->save();
    // The indicator goes off whether or not the file could be written: the next request writes again.
    _isSavingCallback.invoke(false);
    return ok;
}

bool PlayGame::LoadLocal() {
    Debug::log("Loaded Localy");
    Player* p = Player::pl.get();
    if (!p) return false;
    bool otherAccount = false;
    const bool ok = p->load(&otherAccount);
    if (otherAccount) isNewUser = true;
    return ok;
}

void PlayGame::LoadData() {
    auto* gs = GameServices::instance();
    if (gs && gs->isSignedIn()) {
        isSaving = false;
        _isSavingCallback.invoke(false);
        openCloudCopy();
        return;
    }
    LoadLocal();
    AudioManager::PlaySound("BGMenus");
    if (SceneManager::hasScene("MainMenu")) SceneManager::loadScene("MainMenu");
}

void PlayGame::openCloudCopy() {
    auto* gs = GameServices::instance();
    if (!gs) return;
    Ref<PlayGame> self(this);
    gs->openSavedGame(
        SAVE_NAME,
        [self](GameServices::ConflictResolver& r, const GameServices::SavedGame& o,
               const std::optional<GameServices::Bytes>& od, const GameServices::SavedGame& u,
               const std::optional<GameServices::Bytes>& ud) {
            if (PlayGame* pg = self.get())
                pg->ResolveConflict(r, o, od, u, ud);
            else
                r.chooseMetadata(od || !ud ? o : u);  // nobody left to ask: never leave the service waiting
        },
        [self](Status s, const GameServices::SavedGame& g) {
            if (PlayGame* pg = self.get()) pg->OnSavedGameOpened(s, g);
        });
}

void PlayGame::ResolveConflict(GameServices::ConflictResolver& resolver, const GameServices::SavedGame& original,
                               const std::optional<GameServices::Bytes>& originalData,
                               const GameServices::SavedGame& unmerged,
                               const std::optional<GameServices::Bytes>& unmergedData) {
    Debug::log("Resolving Confict");
    std::optional<std::span<const uint8_t>> o, u;
    if (originalData) o = std::span<const uint8_t>(*originalData);
    if (unmergedData) u = std::span<const uint8_t>(*unmergedData);
    const bool useOriginal = chooseConflictCopy(o, u) == ConflictChoice::Original;
    Debug::log(useOriginal ? "Confict Resolved using original" : "Confict Resolved using unmerged");
    resolver.chooseMetadata(useOriginal ? original : unmerged);
}

void PlayGame::OnSavedGameOpened(Status status, const GameServices::SavedGame& game) {
    Debug::log("Check Network connection");
    if (status == Status::Success) {
        if (isSaving)
            SaveGame(game);
        else
            LoadGame(game);
        return;
    }
    if (isSaving) {
        SaveLocal();
        _isSavingCallback.invoke(false);
        return;
    }
    LoadLocal();
    finishLoading();
}

void PlayGame::LoadGame(const GameServices::SavedGame& game) {
    Debug::log("Loading Cloud");
    auto* gs = GameServices::instance();
    if (!gs) {
        OnSavedGameDataRead(Status::Failure, {});
        return;
    }
    Ref<PlayGame> self(this);
    gs->readSavedGame(game, [self](Status s, const GameServices::Bytes& data) {
        if (PlayGame* pg = self.get()) pg->OnSavedGameDataRead(s, data);
    });
}

void PlayGame::OnSavedGameDataRead(Status status, const GameServices::Bytes& savedData) {
    if (status == Status::Success) {
        Debug::log("Loading Cloud Succeeded");
        if (Player* p = Player::pl.get()) {
            if (savedData.empty()) p->SetupPlayer();
            LoadLocal();
            Sync(savedData, p->getPlayerData());
        }
    } else {
        Debug::log("Loading Cloud Failed");
    }
    finishLoading();
}

void PlayGame::finishLoading() {
    if (hasInvitation) {
        hasInvitation = false;
        if (acceptInvite) acceptInvite();
    }
    AudioManager::PlaySound("BGMenus");
    if (SceneManager::hasScene("MainMenu")) SceneManager::loadScene("MainMenu");
}

void PlayGame::Sync(const GameServices::Bytes& cloudData, const GameServices::Bytes& localData) {
    if (Player::getMostUpdatedData(localData, cloudData)) {
        // isCloudDataLoaded is still false: this writes the device file; the next request updates the cloud.
        SaveData();
    } else if (Player* p = Player::pl.get()) {
        std::optional<std::string> takeName;
        if (isNewUser) takeName = Player::signedInName();
        if (p->SetPlayerData(cloudData, takeName) && isNewUser) isNewUser = false;
        SaveLocal();
    }
    isCloudDataLoaded = true;
}

void PlayGame::SaveGame(const GameServices::SavedGame& game) {
    Debug::log("SavingCloud");
    Player* p = Player::pl.get();
    auto* gs = GameServices::instance();
    if (!SaveLocal() || !p || !gs) return;  // a failed device write ends this request
    Ref<PlayGame> self(this);
    gs->commitSavedGame(game, p->getPlayerData(), [self](Status s, const GameServices::SavedGame& g) {
        if (PlayGame* pg = self.get()) pg->OnSavedGameDataWritten(s, g);
    });
}

void PlayGame::OnSavedGameDataWritten(Status status, const GameServices::SavedGame&) {
    Debug::log(status == Status::Success ? "Saving Cloud Succeeded" : "Saving Cloud Failed");
    _isSavingCallback.invoke(false);
}

}  // namespace qv
