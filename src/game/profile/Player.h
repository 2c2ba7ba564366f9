#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/Component.h"
#include "engine/Persistent.h"
#include "game/profile/PlayerData.h"

namespace qv {

// The player's profile: everything owned and achieved. Exactly one
// live profile, Player::instance(), kept across scene loads; the computer player derives from this class
// (isAi() true) and never takes that field.
class Player : public Persistent<Player> {
public:
    static constexpr const char* kObjectName = "Player";
    static constexpr int kAbilityCount = 5;
    static constexpr int kStartCoins = 100;
    static constexpr int kStartAbilityUnits = 2;

    // Whether a change asks for the save at once, or its caller saves a batch of changes itself (a run
    // of store purchases, a daily reward, a won level with its score).
    enum class Save { Now, Later };
    // The owning account (its e-mail when signed in), else a GUID.
    const std::string& playerName() const { return playerName_; }
    // Whether the first run of the game is still ahead (a fresh profile).
    bool firstTime() const { return firstTime_; }
    // Per game mode: whether its first run has been seen.
    const std::vector<bool>& modesFirst() const { return modesFirst_; }
    // The first run of the game is over; asks for the save.
    void firstRunDone(Save save = Save::Now);
    // The first run of a game mode has been seen; asks for the save. False, with nothing changed, for a
    // mode the profile has no flag for.
    bool modeSeen(size_t mode, Save save = Save::Now);

    // The save counter: one more before every save (the cloud copy with the higher one is the newer).
    int64_t progressMade() const { return progressMade_; }
    // Raised by the save code only, as it starts a save.
    void countSave() { ++progressMade_; }
    int32_t coins() const { return coins_; }
    // Adds coins (a reward, a purchase, a win) and asks for the save.
    void addCoins(int32_t amount, Save save = Save::Now);
    // Takes `amount` coins when the profile holds that many, and asks for the save; false, with nothing
    // changed, when it does not.
    bool spendCoins(int32_t amount, Save save = Save::Now);

    int64_t score() const { return score_; }  // total of the best scores, see updateScore
    int32_t medals() const { return medals_; }
    int32_t onlineGames() const { return onlineGames_; }
    // Units per ability: Reveal, Scout, Link, Freeze, Stall.
    const std::vector<int32_t>& abilities() const { return abilities_; }
    // Units of one ability; 0 for an ability the profile has no entry for.
    int32_t abilityUnits(size_t ability) const { return ability < abilities_.size() ? abilities_[ability] : 0; }
    const std::vector<int64_t>& completedLevels() const { return completedLevels_; }    // entry n: best score of LEVEL<n>
    const std::vector<int64_t>& completedPuzzles() const { return completedPuzzles_; }  // entry k-1: best score of puzzle k

    // A duel won: one medal more. Asks for the save.
    void addMedal(Save save = Save::Now);
    // A duel played to its end, won or lost. Asks for the save.
    void addOnlineGame(Save save = Save::Now);
    // Adds units of an ability (a purchase, a reward) and asks for the save; false, with nothing changed,
    // for an ability the profile has no entry for.
    bool addAbilityUnits(size_t ability, int32_t units, Save save = Save::Now);
    // Takes one unit of an ability that is used; false, with nothing changed, when none is left.
    bool useAbility(size_t ability, Save save = Save::Now);
    // Stores a new best score for an entry that exists (levelCompleted / puzzleCompleted make it) and asks
    // for the save; false, with nothing changed, when there is no such entry.
    bool setLevelBest(int num, int64_t best, Save save = Save::Now);
    bool setPuzzleBest(int num, int64_t best, Save save = Save::Now);

    // Set a field as a record read from a save does, asking for no save (a profile arranged in place).
    void setCoins(int32_t amount) { coins_ = amount; }
    void setPlayerName(std::string name) { playerName_ = std::move(name); }
    void setFirstTime(bool first) { firstTime_ = first; }
    void setModesFirst(std::vector<bool> seen) { modesFirst_ = std::move(seen); }
    void setProgressMade(int64_t n) { progressMade_ = n; }
    void setMedals(int32_t n) { medals_ = n; }
    void setOnlineGames(int32_t n) { onlineGames_ = n; }
    void setAbilities(std::vector<int32_t> units) { abilities_ = std::move(units); }
    void setCompletedLevels(std::vector<int64_t> entries) { completedLevels_ = std::move(entries); }
    void setCompletedPuzzles(std::vector<int64_t> entries) { completedPuzzles_ = std::move(entries); }

    // The computer player says yes; it is a profile only for its guess marking and turn state.
    virtual bool isAi() const { return false; }

    // Fresh-profile defaults: 100 coins, two units of each ability, nothing completed. modesFirst stays.
    void SetupPlayer();
    // A won campaign level: appends its placeholder entry when `num` is the next one to beat. True when
    // it had been beaten before (or is out of sequence), false on a first completion.
    bool levelCompleted(int num);
    // The same for puzzle `num` (1-based).
    bool puzzleCompleted(int num);
    // Recomputes `score` from the entries (values below 2 do not count) and, when `hs`, reports it to
    // the score leaderboard.
    void updateScore(bool hs);

    // The save record of this profile.
    PlayerData toData() const;
    // Copies a record in as it is: absent texts and lists become empty, an absent modesFirst is kept.
    // The loader's rules for old or foreign records (short ability arrays, another account) are applied
    // by the save code before this.
    void fromData(const PlayerData& data);

    // --- Save file and cloud copy (PlayerSave.cpp) ---
    // The encoded record of this profile: what the device file and the cloud copy hold.
    std::vector<uint8_t> getPlayerData() const;
    // Decodes a record; empty when the bytes are not one.
    static std::optional<PlayerData> byteToPlayerData(std::span<const uint8_t> savedData);
    // Applies a cloud copy, all or nothing: false, with the profile unchanged, when the bytes are not a
    // record. `takeName` (the signed-in account after a reset for another account) replaces the record's name.
    bool SetPlayerData(std::span<const uint8_t> savedData, const std::optional<std::string>& takeName = {});
    // True when the local copy is at least as new as the cloud copy (or the cloud copy is unreadable).
    static bool getMostUpdatedData(std::span<const uint8_t> local, std::span<const uint8_t> cloud);
    // Writes the device file (replaced whole); false, with a log line, when it could not be written.
    bool save() const;
    // What load() met besides the record.
    struct LoadNote {
        bool otherAccount = false;  // the file was another account's and now holds a fresh profile
        bool damaged = false;       // the file held no record; it was set aside (SaveFile::keepDamaged)
    };
    // Reads the device file into the profile, all or nothing. False when there is no readable record, or
    // when the record belongs to another account than the signed-in one: then the profile is reset, the
    // file overwritten with it and `otherAccount` noted. A damaged file is moved aside first, so that the
    // next save does not replace the only copy of the player's progress.
    bool load(LoadNote* note = nullptr);
    // "<data folder>/QorvexData.dat".
    static std::string saveFilePath();
    // The name SetupPlayer gives a signed-in account (its e-mail, else its id), or none when nobody is.
    static std::optional<std::string> signedInName();
    // The record's ability stock as the profile keeps it: absent or empty gives the starting stock, a
    // shorter array (records from before the fifth ability) is padded with starting units.
    static std::vector<int32_t> widenAbilities(const std::optional<std::vector<int32_t>>& stored);

    // A random GUID text, 36 characters, lower-case hex in 8-4-4-4-12 groups.
    static std::string newGuid();

    const char* kindName() const override { return "Player"; }

protected:
    void awake() override;

private:
    bool setBest(std::vector<int64_t>& entries, int entry, int64_t best, Save save);

    std::string playerName_;
    bool firstTime_ = true;
    std::vector<bool> modesFirst_ = std::vector<bool>(4, false);
    int64_t progressMade_ = 0;
    int32_t coins_ = 0;
    int64_t score_ = 0;
    int32_t medals_ = 0;
    int32_t onlineGames_ = 0;
    std::vector<int32_t> abilities_;
    std::vector<int64_t> completedPuzzles_;
    std::vector<int64_t> completedLevels_;
};

}  // namespace qv
