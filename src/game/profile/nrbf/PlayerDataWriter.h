#pragma once
#include <cstdint>
#include <vector>

#include "game/profile/PlayerData.h"

namespace qv {

// The record as BinaryFormatter lays it out: header, the game's library, the PlayerData class
// with its members, the arrays and lists it references in the order they were met, MessageEnd.
std::vector<uint8_t> encodePlayerData(const PlayerData& data);

}  // namespace qv
