#pragma once
#include <functional>
#include <optional>
#include <string>

#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/Ref.h"
#include "platform/GameServices.h"

namespace qv {

// The game-service connection: here its saving side. Every change of the profile ends in SaveData(),
// which writes the device file and, once the cloud copy has been loaded and merged, commits the same
// bytes to the cloud saved game. One instance for the whole run.
class PlayGame : public Component {
public:
    static inline Ref<PlayGame> Instance;
    static constexpr const char* SAVE_NAME = "QorvexData";

    // Save-progress listeners (the saving indicator): true when a save begins, false when it has ended.
    Event<bool> _isSavingCallback;
    // The device file belonged to another account and was reset: the next cloud copy applied takes the
    // signed-in account's name.
    bool isNewUser = false;
    // An invitation accepted at start-up waits until loading has finished.
    bool hasInvitation = false;
    // Whether the cloud open under way is for saving (true) or loading (false).
    bool isSaving = false;
    // The cloud copy has been read and merged; until then saves go to the device only.
    bool isCloudDataLoaded = false;
    // Runs the waiting invitation once loading has finished (set by the rooms code).
    std::function<void()> acceptInvite;

    // The instance, created (kept across scenes) when there is none.
    static PlayGame* get();

    // The save request: raises the save counter, then saves to the device and, when loaded, the cloud.
    void SaveData();
    // Writes the device file; false when it could not be written.
    bool SaveLocal();
    // Reads the device file into the profile.
    bool LoadLocal();
    // Start-up load after sign-in: the cloud copy when signed in, else the device file; then "MainMenu".
    void LoadData();
    // Keeps the newer of the cloud copy and the local one.
    void Sync(const GameServices::Bytes& cloudData, const GameServices::Bytes& localData);
    // The service holds two copies: keep the one with the higher save counter.
    void ResolveConflict(GameServices::ConflictResolver& resolver, const GameServices::SavedGame& original,
                         const std::optional<GameServices::Bytes>& originalData,
                         const GameServices::SavedGame& unmerged,
                         const std::optional<GameServices::Bytes>& unmergedData);
    void OnSavedGameOpened(GameServices::Status status, const GameServices::SavedGame& game);
    void LoadGame(const GameServices::SavedGame& game);
    void SaveGame(const GameServices::SavedGame& game);
    void OnSavedGameDataRead(GameServices::Status status, const GameServices::Bytes& savedData);
    void OnSavedGameDataWritten(GameServices::Status status, const GameServices::SavedGame& game);

    const char* kindName() const override { return "PlayGame"; }

protected:
    void awake() override;

private:
    void openCloudCopy();
    // Loading has ended, whichever way: the waiting invitation, the menu music and the main menu.
    void finishLoading();
};

}  // namespace qv
