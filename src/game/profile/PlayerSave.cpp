// The profile's side of saving: the device file, decoding copies and applying the cloud copy.
#include <cctype>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "platform/GameServices.h"
#include "game/profile/Player.h"
#include "game/profile/SaveFile.h"
#include "game/profile/SaveMerge.h"
#include "game/profile/nrbf/PlayerDataReader.h"
#include "game/profile/nrbf/PlayerDataWriter.h"

namespace qv {

namespace {
// A name SetupPlayer gave while nobody was signed in: no account owns such a record yet.
bool unclaimedName(const std::optional<std::string>& name) {
    if (!name || name->empty()) return true;
    const std::string& s = *name;
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}
}  // namespace

std::optional<std::string> Player::signedInName() {
    auto* gs = GameServices::instance();
    if (!gs || !gs->isSignedIn()) return std::nullopt;
    auto user = gs->currentUser();
    if (!user) return std::nullopt;
    std::string name = !user->email.empty() ? user->email : user->id;
    if (name.empty()) return std::nullopt;
    return name;
}

std::string Player::saveFilePath() { return SaveFile::pathIn(Application::persistentDataPath()); }

std::vector<uint8_t> Player::getPlayerData() const { return encodePlayerData(toData()); }

std::optional<PlayerData> Player::byteToPlayerData(std::span<const uint8_t> savedData) {
    return decodePlayerData(savedData);
}

bool Player::getMostUpdatedData(std::span<const uint8_t> local, std::span<const uint8_t> cloud) {
    return ::qv::getMostUpdatedData(local, cloud);
}

std::vector<int32_t> Player::widenAbilities(const std::optional<std::vector<int32_t>>& stored) {
    std::vector<int32_t> out(kAbilityCount, kStartAbilityUnits);
    if (!stored || stored->empty()) {
        Debug::log("abilities init " + std::to_string(out.size()));
        return out;
    }
    if (stored->size() >= static_cast<size_t>(kAbilityCount)) {
        Debug::log("abilities set " + std::to_string(stored->size()));
        return *stored;
    }
    // Older records knew fewer abilities: keep their units, start the new ones with the usual stock.
    for (size_t i = 0; i < stored->size(); ++i) out[i] = (*stored)[i];
    return out;
}

bool Player::save() const {
    // A failed write leaves the previous file whole; the next save request tries again.
    return SaveFile::write(saveFilePath(), toData());
}

bool Player::load(LoadNote* note) {
    LoadNote ignored;
    if (!note) note = &ignored;
    *note = {};
    SaveFile::Problem problem = SaveFile::Problem::None;
    auto data = SaveFile::read(saveFilePath(), &problem);
    if (!data) {
        if (problem == SaveFile::Problem::Damaged) {
            note->damaged = true;
            SaveFile::keepDamaged(saveFilePath());
        }
        return false;
    }
    if (auto user = signedInName()) {
        Debug::log("Signed in as " + *user + ", save file of " + data->name.value_or("(none)"));
        if (data->name != *user) {
            if (!unclaimedName(data->name)) {
                // Another account's profile: start fresh for this one; its own cloud copy wins the merge.
                SetupPlayer();
                note->otherAccount = true;
                save();
                return false;
            }
            // Progress made before anyone signed in on this device belongs to whoever signs in now.
            Debug::log("Save file made before sign-in; it now belongs to " + *user);
            data->name = *user;
        }
    }
    data->abilities = widenAbilities(data->abilities);
    if (!data->completedPuzzles) data->completedPuzzles = std::vector<int64_t>{};
    fromData(*data);
    return true;
}

bool Player::SetPlayerData(std::span<const uint8_t> savedData, const std::optional<std::string>& takeName) {
    auto data = byteToPlayerData(savedData);
    if (!data) {
        Debug::log("Cloud copy is not a readable record; profile kept");
        return false;
    }
    if (takeName) data->name = *takeName;
    data->abilities = widenAbilities(data->abilities);
    if (!data->completedPuzzles) data->completedPuzzles = std::vector<int64_t>{};
    fromData(*data);
    return true;
}

}  // namespace qv
