#include "game/rules/FeedbackRules.h"

#include "game/rules/GameUtils.h"

namespace qv {

std::array<int, 2> FeedbackRules::getResult(std::span<const int> num) {
    std::array<int, 2> r{0, 0};
    for (int m : num) {
        if (m == 2) ++r[0];
        else if (m == 1) ++r[1];
    }
    return r;
}

std::string FeedbackRules::getNumberString(std::span<const int> num) { return GameUtils::convertNumberListToString(num); }

}  // namespace qv
