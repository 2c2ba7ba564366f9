#pragma once

namespace qv {

// The one shape of an online duel, shared by the game's duel level and the server that referees it.
struct OnlineDuel {
    static constexpr int kDigits = 3;        // digits of each player's hidden number
    static constexpr int kTurnSeconds = 31;  // a turn's time on the clock
    static constexpr int kFreezeSeconds = 15;  // how long a Freeze holds the opponent
    static constexpr int kWinCoins = 10;       // coins a won duel books (with one medal)
};

}  // namespace qv
