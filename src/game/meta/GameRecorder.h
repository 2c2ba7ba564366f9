#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Single.h"
#include "game/ai/GameReview.h"
#include "game/play/RevealLog.h"
#include "game/play/LevelPart.h"

namespace qv {

class Feedback;

// Follows one run of a level screen from the side: the player's guesses as they are scored, what
// abilities showed, whether "Show codes left" was on, and the end of the run, which it books in the statistics (and, for the daily
// challenge, its attempt and the day's board). It reads the run and never changes it.
class GameRecorder : public LevelPart, public Single<GameRecorder> {
public:
    using LevelPart::LevelPart;

    std::vector<ReviewGuess> guesses;  // the player's own guesses, in order
    bool assisted = false;
    bool ended = false;
    bool won = false;
    double seconds = 0;
    std::string gameId;     // the booked game
    std::string dailyDay;   // set on the daily challenge's screen
    std::string dailyId;    // the daily attempt, once its first guess is in
    bool dailyOnServer = false;  // the server's daily: it books the board itself, and a give-up ends it there
    std::optional<double> serverSeconds;  // ... and the time it counted, once the attempt has ended

    // Listens to the history panel's scored guesses.
    void follow(Feedback* feedback);
    // A scored guess of the player (also one of the same daily attempt made on another device).
    void onGuess(const std::string& digits, int correct, int misplaced);

    // The statistics mode of the current level: its type for campaign levels, "Puzzle", "Online", "Daily".
    static std::string modeOfCurrentLevel();
    // Everything the review needs: the puzzle's clue lines, link and scouted digits, what abilities
    // showed, the guesses, the number.
    ReviewInput reviewInput() const;
    // The daily challenge's share text for this run.
    std::string shareText() const;

    const char* kindName() const override { return "GameRecorder"; }

protected:
    void awake() override;
    void update() override;
    void onDestroy() override;

private:
    void finish();
    void submitDaily();
    void concedeOnServer();

    RevealLog reveals_;
};

}  // namespace qv
