#pragma once

// The level difficulty lives with the other level classifications.
#include "game/rules/LevelEnums.h"
