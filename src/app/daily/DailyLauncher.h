#pragma once
#include <memory>
#include <string>
#include <vector>

#include "game/play/LevelControl.h"
#include "platform/GameServices.h"

namespace qv {

// The way into the daily challenge (MainMenu/Daily): today's level, or a note when today's attempt has
// been used. It keeps the run it opened for the level screen to set up.
class DailyLauncher : public std::enable_shared_from_this<DailyLauncher> {
public:
    // The daily run it opened last.
    struct Run {
        std::string day;  // empty before any
        // The server's daily (signed in to a server that holds it), whose number the game does not know
        // before the end.
        bool onServer = false;
        // The server's attempt as it stood when the level opened: guesses made on another device go on
        // the history first.
        std::vector<GameServices::DailyAnswer::Line> carried;
        // The server's daily: its guesses go to the server, which marks them.
        LevelControl::MarkRemotely markRemotely;
    };
    const Run& run() const { return run_; }

    static constexpr const char* kPopup = "DailyChallenge";
    static constexpr const char* kPlayedTitle = "Daily Challenge";

    // Opens today's challenge, or shows the "played today" note. Returns whether the level opens (the
    // server's daily: whether the server was asked; it opens or shows the note once it answers).
    bool open();
    // The note's text for a day already played.
    static std::string playedMessage(const std::string& day);
    static std::string serverPlayedMessage(const GameServices::DailyAnswer& a);

private:
    bool openOffline();
    void openLevel(const std::string& day, int length, bool server, std::vector<GameServices::DailyAnswer::Line> lines);
    Run run_;
};

}  // namespace qv
