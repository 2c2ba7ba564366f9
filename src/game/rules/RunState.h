#pragma once
#include <array>

namespace qv {

// The values of one level run, from the screen's build to the result panel. The level controller owns
// them; the screen's parts read them (LevelControl::run()) and change them through the controller's
// named operations. The automation's "run" section prints them by these names.
struct RunState {
    int playerTurn = 0;           // 0 the player's, 1 the opponent's, -1 nobody's (banners, countdown, end)
    bool changingTurns = false;   // a guess is being shown and the turn has not passed yet
    int time = -1;                // seconds left on the clock; -1 without a clock
    int steps = -1;               // tries left; -1 where tries do not count
    int tries = 0;                // guesses submitted
    std::array<int, 2> digitsGuessed{0, 0};  // correct digits of the last guess: player, opponent
    float playerProgress = 0, opponentProgress = 0;  // the race, 0..100
    int score = 0;
    int stars = 0;
    int bonus = 0;                // coins the result brought
    bool highscore = false;
    bool frozen = false;          // the player's Freeze holds the opponent
    bool playerFrozen = false;    // the opponent's Freeze holds the player
    bool levelStarted = false;    // the countdown has ended: play is open
    float timeLevelStarted = 0;
    bool alreadyFinished = false;
    bool won = false;             // it finished with a win (a refereed duel's as its server decided)
    bool waitingForResponse = false;  // a time or tries offer is open
    bool alreadyExtended = false;     // the run's one extension is used
    bool warningIssued = false;       // the ten-seconds warning has sounded
    bool inspired = false;            // the computer is in super mode
    bool scouted = false;
    bool partyLeft = false;
    bool disconnected = false;
    bool tutorialRun = false;     // the tutorial level, or a level its tutorial walks through
};

}  // namespace qv
