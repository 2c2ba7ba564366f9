#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "game/profile/PlayerData.h"

namespace qv {

// Which of two copies of the record to keep. The save counter (`seed`) rises before every save,
// so the larger one is newer; on a tie the device's copy stays. A copy that does not decode
// loses to one that does; when neither decodes the local copy is kept.
bool localCopyWins(const std::optional<PlayerData>& local, const std::optional<PlayerData>& cloud);

// The same rule on encoded copies: true when the local copy wins.
bool getMostUpdatedData(std::span<const uint8_t> local, std::span<const uint8_t> cloud);

// The game service holds two conflicting cloud copies; pick one. A side with no data loses;
// otherwise the merge rule above decides with `original` in the local role.
enum class ConflictChoice { Original, Unmerged };
ConflictChoice chooseConflictCopy(std::optional<std::span<const uint8_t>> originalData,
                                  std::optional<std::span<const uint8_t>> unmergedData);

}  // namespace qv
