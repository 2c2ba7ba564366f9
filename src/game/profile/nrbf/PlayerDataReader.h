#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "game/profile/PlayerData.h"
#include "game/profile/nrbf/Stream.h"

namespace qv {

// Decodes an encoded record. Empty when the bytes are not a well-formed stream, the root is not
// a PlayerData, or a member holds the wrong type. A member the stream lacks keeps its default
// (records from older builds lack later members); that is logged. Bytes after MessageEnd are ignored.
std::optional<PlayerData> decodePlayerData(std::span<const uint8_t> bytes);

// The same mapping from an already decoded stream.
std::optional<PlayerData> playerDataFromStream(const nrbf::Stream& stream);

}  // namespace qv
