#include "game/rules/Level.h"

#include "engine/Random.h"
#include "game/rules/DuelLink.h"
#include "game/rules/GameUtils.h"
#include "game/rules/Scoring.h"

namespace qv {

Level::Level(std::string name, int len, LevelMode md, LevelType tp, int time, int stp, Difficulty dif, int ldif)
    : levelDifficulty(ldif),
      levelName(std::move(name)),
      type(tp),
      mode(md),
      aiDifficulty(dif),
      targetTime(time),
      targetSteps(stp),
      numberLen(len) {
    if (auto* duel = DuelLink::instance()) duel->subscribeLevel(*this);
}

std::vector<int> Level::generateNumber(int len) const {
    if (levelName == "LEVEL0") return {2, 4};
    std::vector<int> n;
    for (int i = 0; i < len; ++i) n.push_back(Random::range(0, 10));
    return n;
}

std::vector<int> Level::marks(std::span<const int> guess) const {
    return Scoring::checkNumber(guess, secretNumber, numberLen);
}

void Level::RandomizeAiHiddenNumber() { secretNumber = generateNumber(numberLen); }

void Level::RandomizePlayerHiddenNumber() {
    playerNumber = generateNumber(numberLen);
    auto* duel = DuelLink::instance();
    if (!duel) return;
    if (duel->isRobot())
        drawRobotNumber();
    else if (duel->isConnected())
        duel->sendHiddenNumber(GameUtils::convertNumberListToString(playerNumber));
}

void Level::drawRobotNumber() {
    // Two independent draws are one number now and then (one in a thousand for three digits), and a robot
    // hiding the player's own number hands the duel to whoever types that number first. A few draws always
    // suffice; the bound only keeps a fixed number (the tutorial level's) from looping.
    secretNumber = generateNumber(numberLen);
    for (int tries = 0; tries < 32 && numberLen > 0 && secretNumber == playerNumber; ++tries)
        secretNumber = generateNumber(numberLen);
}

void Level::setSecretNumber(std::vector<int> number) { secretNumber = std::move(number); }

}  // namespace qv
