#include "game/profile/Player.h"

#include <limits>

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Random.h"
#include "game/profile/SaveRequest.h"
#include "platform/GameServices.h"
#include "platform/ServiceIds.h"
#include "platform/ServiceReports.h"

namespace qv {

void Player::awake() {
    if (isAi()) return;  // a separate profile for the computer's side, never the live one
    if (claim()) GameObject::dontDestroyOnLoad(gameObject());
}

std::string Player::newGuid() {
    auto& g = Random::generator();
    uint64_t hi = g(), lo = g();
    hi = (hi & ~0xF000ull) | 0x4000ull;                 // version 4
    lo = (lo & ~(3ull << 62)) | (2ull << 62);           // RFC 4122 variant
    static const char* hex = "0123456789abcdef";
    std::string s;
    auto put = [&](uint64_t v, int from, int count) {
        for (int i = 0; i < count; ++i) s += hex[(v >> (4 * (from - i))) & 0xF];
    };
    put(hi, 15, 8);
    s += '-';
    put(hi, 7, 4);
    s += '-';
    put(hi, 3, 4);
    s += '-';
    put(lo, 15, 4);
    s += '-';
    put(lo, 11, 12);
    return s;
}

void Player::SetupPlayer() {
    const std::string name = signedInName().value_or("");
    // Nobody signed in (or the account gave nothing to name it by): a name no other profile shares.
    playerName_ = name.empty() ? newGuid() : name;
    score_ = 0;
    medals_ = 0;
    onlineGames_ = 0;
    progressMade_ = 0;
    coins_ = kStartCoins;
    firstTime_ = true;
    completedLevels_.clear();
    completedPuzzles_.clear();
    abilities_.assign(kAbilityCount, kStartAbilityUnits);
}

namespace {
void saveIf(Player::Save save) {
    if (save == Player::Save::Now) SaveRequest::SaveData();
}
}  // namespace

void Player::addCoins(int32_t amount, Save save) {
    coins_ += amount;
    saveIf(save);
}

bool Player::spendCoins(int32_t amount, Save save) {
    if (amount < 0 || amount > coins_) return false;
    coins_ -= amount;
    saveIf(save);
    return true;
}

void Player::firstRunDone(Save save) {
    firstTime_ = false;
    saveIf(save);
}

bool Player::modeSeen(size_t mode, Save save) {
    if (mode >= modesFirst_.size()) return false;
    modesFirst_[mode] = true;
    saveIf(save);
    return true;
}

void Player::addMedal(Save save) {
    medals_ += 1;
    saveIf(save);
}

void Player::addOnlineGame(Save save) {
    onlineGames_ += 1;
    saveIf(save);
}

bool Player::addAbilityUnits(size_t ability, int32_t units, Save save) {
    if (ability >= abilities_.size()) return false;
    abilities_[ability] += units;
    saveIf(save);
    return true;
}

bool Player::useAbility(size_t ability, Save save) {
    if (abilityUnits(ability) <= 0) return false;
    abilities_[ability] -= 1;
    saveIf(save);
    return true;
}

bool Player::setBest(std::vector<int64_t>& entries, int entry, int64_t best, Save save) {
    if (entry < 0 || static_cast<size_t>(entry) >= entries.size()) return false;
    entries[static_cast<size_t>(entry)] = best;
    saveIf(save);
    return true;
}

bool Player::setLevelBest(int num, int64_t best, Save save) { return setBest(completedLevels_, num, best, save); }

bool Player::setPuzzleBest(int num, int64_t best, Save save) { return setBest(completedPuzzles_, num - 1, best, save); }

bool Player::levelCompleted(int num) {
    if (num < 0 || static_cast<size_t>(num) != completedLevels_.size()) return true;
    completedLevels_.push_back(1);
    return false;
}

bool Player::puzzleCompleted(int num) {
    if (num < 1 || static_cast<size_t>(num) != completedPuzzles_.size() + 1) return true;
    completedPuzzles_.push_back(1);
    return false;
}

void Player::updateScore(bool hs) {
    // 64-bit with saturation: a 32-bit running sum would wrap to a negative total on a large save.
    int64_t sum = 0;
    auto add = [&](const std::vector<int64_t>& entries) {
        for (int64_t e : entries) {
            if (e < 2) continue;
            sum = (e > std::numeric_limits<int64_t>::max() - sum) ? std::numeric_limits<int64_t>::max() : sum + e;
        }
    };
    add(completedLevels_);
    add(completedPuzzles_);
    score_ = sum;
    if (hs) {
        ServiceReports::submitScore(ServiceIds::leaderboard_leaderboard, score_);
    }
}

PlayerData Player::toData() const {
    return PlayerData(playerName_, score_, firstTime_, modesFirst_, coins_, abilities_, completedLevels_, completedPuzzles_,
                      progressMade_, medals_, onlineGames_);
}

void Player::fromData(const PlayerData& data) {
    progressMade_ = data.seed;
    playerName_ = data.name.value_or("");
    score_ = data.score;
    firstTime_ = data.firstTime;
    if (data.modesFirst) modesFirst_ = *data.modesFirst;
    coins_ = data.coins;
    abilities_ = data.abilities.value_or(std::vector<int32_t>{});
    completedLevels_ = data.completedLevels.value_or(std::vector<int64_t>{});
    completedPuzzles_ = data.completedPuzzles.value_or(std::vector<int64_t>{});
    medals_ = data.medals;
    onlineGames_ = data.onlineGames;
}

}  // namespace qv
