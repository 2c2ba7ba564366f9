#pragma once

// The level difficulty lives with the other level classifications.
#include "rules/LevelEnums.h"
