#include "game/rules/GameUtils.h"

#include <charconv>

#include "engine/Debug.h"

namespace qv {

std::optional<std::vector<int>> GameUtils::convertNumberStringToList(std::string_view number) {
    std::vector<int> out;
    out.reserve(number.size());
    for (char ch : number) {
        if (ch < '0' || ch > '9') {
            Debug::log("covertNumberStringToList: not a number: \"" + std::string(number.substr(0, 32)) + "\"");
            return std::nullopt;
        }
        out.push_back(ch - '0');
    }
    return out;
}

std::string GameUtils::convertNumberListToString(std::span<const int> num) {
    std::string s;
    for (int d : num) s += std::to_string(d);
    return s;
}

int GameUtils::countOf(std::string_view text) {
    int v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

}  // namespace qv
