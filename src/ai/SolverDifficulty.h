#pragma once
#include "rules/Difficulty.h"
