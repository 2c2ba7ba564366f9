#pragma once

// Stand-in for the level difficulty until rules/ provides its own header; once
// rules/Difficulty.h exists it is used instead, so the two never clash.
#if __has_include("rules/Difficulty.h")
#include "rules/Difficulty.h"
#else
namespace qv {

enum class Difficulty { Easy = 0, Normal = 1, Hard = 2 };

}  // namespace qv
#endif
