#pragma once
#include <string>

#include "engine/AtomicFile.h"
#include "engine/Persistent.h"
#include "game/meta/Statistics.h"
#include "platform/GameServices.h"

namespace qv {

// The player's statistics for the whole run: read from the data folder when first asked for, and kept in
// step with the cloud slot "QorvexStats" while someone is signed in (the two copies merge by game id). It
// never touches the profile or its save record.
//
// A booked game costs one line appended to stats.journal and flushed, whatever the length of the
// history: rewriting stats.json whole after every game grew with the history and landed on the frame that
// ends the game. The journal is folded into stats.json when the store starts with a long one, so that
// work is done at start-up, once in a while.
class StatsStore : public Persistent<StatsStore> {
public:
    static constexpr const char* kObjectName = "StatsStore";
    // The cloud service caps a saved game at 1 MiB; the cloud copy keeps the newest games that fit.
    static constexpr size_t kCloudMaxBytes = (1u << 20) - 4096;
    // A journal of this many games or more is folded into stats.json at start-up.
    static constexpr size_t kCompactAfter = 64;

    Statistics& stats() { return stats_; }
    // Books the game (or replaces the game of the same id), keeps it on disk and sends the cloud copy.
    std::string book(GameRecord game);
    // Keeps the game of that id, as it is now in stats(), on disk: on the journal, or when there is no
    // journal to take it, by writing everything. False (logged) when it could not be kept.
    bool keep(const std::string& id);
    // Writes everything to stats.json and starts an empty journal; false (logged) when it could not.
    bool compact();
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
    std::string journalPath_;
    AppendFile journal_;
    bool syncing_ = false;
    bool again_ = false;
    bool cloudSynced_ = false;
    float nextAttempt_ = 0;
};

}  // namespace qv
