#pragma once
#include <span>
#include <string>
#include <vector>

#include "engine/Ref.h"
#include "game/rules/LevelEnums.h"

namespace qv {

// One level's definition plus the two hidden numbers of its current run. A Lifetime so that
// subscriptions made for it (the peer's hidden number) end when it goes away.
class Level : public Lifetime {
public:
    int levelDifficulty = 0;  // 0..2: score band and stars
    std::string levelName;    // "LEVEL<n>", "Puzzle <k>" or "PVP"
    LevelType type = LevelType::Tutorial;
    LevelMode mode = LevelMode::Basic;
    Difficulty aiDifficulty = Difficulty::Easy;
    int targetTime = 0;   // seconds on the clock; 0 no clock, -1 for puzzles
    int targetSteps = 0;  // guesses allowed in Steps levels and puzzles, else 0
    int numberLen = 0;
    std::vector<int> secretNumber;  // what the player must find
    std::vector<int> playerNumber;  // the player's own number, in duels
    std::vector<int> scoutedDigits; // a refereed duel's Scout answer: the digits of a number this device does not hold

    Level(std::string name, int len, LevelMode md, LevelType tp, int time, int stp, Difficulty dif, int ldif);

    // A fresh hidden number of `len` independent digits 0..9; the tutorial level always gets 24.
    std::vector<int> generateNumber(int len) const;
    // secretNumber := a fresh number.
    void RandomizeAiHiddenNumber();
    // playerNumber := a fresh number; against the robot the robot's secretNumber is drawn too, and
    // with a connected peer the player's number is sent to it.
    void RandomizePlayerHiddenNumber();
    // secretNumber := the robot's number, a fresh one that is not the player's own.
    void drawRobotNumber();
    void setSecretNumber(std::vector<int> number);
    // Marks of a guess against secretNumber (2 in place, 1 elsewhere, 0 not counted); empty when either
    // is shorter than numberLen.
    std::vector<int> marks(std::span<const int> guess) const;
};

}  // namespace qv
