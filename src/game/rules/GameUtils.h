#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Text forms of numbers: the digits run together, no separator, leading zeros kept.
class GameUtils {
public:
    // "0475" gives {0, 4, 7, 5}. Any character that is not a decimal digit gives no list (and a log
    // line): the text may come from the duel peer, so a bad one must not turn into a number.
    static std::optional<std::vector<int>> convertNumberStringToList(std::string_view number);
    // {0, 4, 7} gives "047"; each element is written in decimal as it is.
    static std::string convertNumberListToString(std::span<const int> num);
    // A count written in decimal, as the solver's results carry them; 0 for text that does not start
    // with one.
    static int countOf(std::string_view text);
};

}  // namespace qv
