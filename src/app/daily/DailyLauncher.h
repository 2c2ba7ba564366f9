#pragma once
#include <string>

namespace qv {

// The way into the daily challenge (MainMenu/Daily): today's level, or a note when today's attempt has
// been used.
class DailyLauncher {
public:
    // The day of the daily run on show; empty outside it.
    static inline std::string day;

    static constexpr const char* kPopup = "DailyChallenge";
    static constexpr const char* kPlayedTitle = "Daily Challenge";

    // Opens today's challenge, or shows the "played today" note. Returns whether the level opens.
    static bool open();
    // The note's text for a day already played.
    static std::string playedMessage(const std::string& day);
};

}  // namespace qv
