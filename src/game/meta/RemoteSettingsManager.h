#pragma once
#include "engine/Component.h"
#include "engine/Persistent.h"
#include "engine/Ref.h"

namespace qv {

// The computer's remotely tuned reveal periods: read once from the game service's remote settings when
// the holder is made, handed to each duel screen's solver by its builder. One for the whole run.
class RemoteSettingsManager : public Persistent<RemoteSettingsManager> {
public:
    static constexpr const char* kObjectName = "RemoteSettingsManager";
    static constexpr const char* normal = "normal";
    static constexpr const char* hard = "hard";
    static constexpr int defaultNormal = 18;
    static constexpr int defaultHard = 5;

    int normalAi = defaultNormal;
    int hardAi = defaultHard;

    // get(): the holder, made (kept across scenes) when there is none.
    // Asks the service for both values; missing ones fall back to the defaults.
    void loadRemoteSettings();

    const char* kindName() const override { return "RemoteSettingsManager"; }

protected:
    void awake() override;
};

}  // namespace qv
