#pragma once
#include "game/rules/Difficulty.h"
