#pragma once
#include <string>

#include "engine/Persistent.h"
#include "game/meta/Statistics.h"
#include "platform/GameServices.h"

namespace qv {

// The player's statistics for the whole run: read from stats.json in the data folder when first asked
// for, written after every booked game, and kept in step with the cloud slot "QorvexStats" while someone
// is signed in (the two copies merge by game id). It never touches the profile or its save record.
class StatsStore : public Persistent<StatsStore> {
public:
    static constexpr const char* kObjectName = "StatsStore";
    // The cloud service caps a saved game at 1 MiB; the cloud copy keeps the newest games that fit.
    static constexpr size_t kCloudMaxBytes = (1u << 20) - 4096;

    Statistics& stats() { return stats_; }
    // Books the game (or replaces the game of the same id), writes the file and sends the cloud copy.
    std::string book(GameRecord game);
    // Writes stats.json; false (logged) when it could not be written.
    bool save();
    // Reads the cloud copy, merges it, writes both. Does nothing while signed out; a sync asked for
    // while one runs follows it.
    void syncCloud();
    bool cloudSynced() const { return cloudSynced_; }
    bool syncing() const { return syncing_; }

    // The cloud copy as committed: this record, cut to the newest games that fit the slot.
    std::string cloudText() const;

    // The automation's "stats" section: per-mode figures, game count, today's daily attempt.
    static void registerInspection();

    const char* kindName() const override { return "StatsStore"; }

protected:
    void awake() override;
    void update() override;
    void onDestroy() override;

private:
    void absorb(const GameServices::Bytes& data);
    void claimFor(const std::string& account);
    void syncDone(bool ok);

    Statistics stats_;
    std::string path_;
    bool syncing_ = false;
    bool again_ = false;
    bool cloudSynced_ = false;
    float nextAttempt_ = 0;
};

}  // namespace qv
