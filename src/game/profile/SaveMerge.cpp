/*
 * Settles which copy of a save survives by comparing decoded save counters. The encoded-bytes form
 * and the conflict choice both end in localCopyWins, so the tie and failure rules live in one
 * place.
 */
#include "game/profile/SaveMerge.h"

#include "game/profile/nrbf/PlayerDataReader.h"

namespace qv {

bool localCopyWins(const std::optional<PlayerData>& local, const std::optional<PlayerData>& cloud) {
    // Tested first, so two undecodable copies also end here in favour of the local one.
    if (!cloud) return true;
    if (!local) return false;
    return local->seed >= cloud->seed;
}

bool getMostUpdatedData(std::span<const uint8_t> local, std::span<const uint8_t> cloud) {
    return localCopyWins(decodePlayerData(local), decodePlayerData(cloud));
}

ConflictChoice chooseConflictCopy(std::optional<std::span<const uint8_t>> originalData,
                                  std::optional<std::span<const uint8_t>> unmergedData) {
    // With neither side present this test decides, giving Unmerged.
    if (!originalData) return ConflictChoice::Unmerged;
    if (!unmergedData) return ConflictChoice::Original;
    return getMostUpdatedData(*originalData, *unmergedData) ? ConflictChoice::Original : ConflictChoice::Unmerged;
}

}  // namespace qv
